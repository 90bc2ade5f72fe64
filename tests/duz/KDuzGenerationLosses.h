// What each DUZ form cannot hold, named once with the reason: the rules that
// take it out of the scene dumps (tests/support/SceneDump.h) of a source
// scene and of its first read before the two are compared. Anything else the
// first read loses is a fault.
#pragma once

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace duztest {

// One of the six forms a scene can be written in.
struct DuzForm {
    const char* name;
    bool version6;
    int mode;  // registry format (version 6) or file mode (version 5)
    bool password;
};

inline bool IsAsciiForm(const DuzForm& form) {
    // The version 6 registry's ASCII format is 1, the version 5 writer's
    // ASCII file mode 0.
    return form.mode == (form.version6 ? 1 : 0);
}

namespace losses {

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

inline void Erase(std::string& line, const std::string& mark) {
    for (std::size_t at = line.find(mark); at != std::string::npos; at = line.find(mark, at)) line.erase(at, mark.size());
}

// Each number of the line with a fraction or an exponent, as 15 significant
// digits give it.
inline std::string FifteenDigits(const std::string& line) {
    std::string out;
    std::size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        const bool starts = (c >= '0' && c <= '9') || ((c == '-' || c == '.') && i + 1 < line.size() &&
                                                       line[i + 1] >= '0' && line[i + 1] <= '9');
        const bool glued = i > 0 && (std::isalnum(static_cast<unsigned char>(line[i - 1])) || line[i - 1] == '_' ||
                                     line[i - 1] == '#' || line[i - 1] == '\\');
        if (!starts || glued) {
            out += c;
            ++i;
            continue;
        }
        char* end = nullptr;
        const double value = std::strtod(line.c_str() + i, &end);
        const std::size_t length = static_cast<std::size_t>(end - (line.c_str() + i));
        const std::string token = line.substr(i, length);
        if (token.find_first_of(".eE") == std::string::npos) {
            out += token;
        } else {
            char buffer[64];
            std::snprintf(buffer, sizeof buffer, "%.15g", value);
            out += buffer;
        }
        i += length == 0 ? 1 : length;
    }
    return out;
}

}  // namespace losses

// The dump without the marks a read leaves, which are not data: the reader
// flags the properties it set, a read object's initial name is the name the
// file gave it, and a take remembers the name under which it was read.
inline std::string WithoutReadMarks(const std::string& dump) {
    std::string out;
    for (std::string line : losses::Lines(dump)) {
        losses::Erase(line, " pflags=0x8");
        if (const std::size_t at = line.find(" initial=\""); at != std::string::npos && line.find("name current=") != std::string::npos) {
            const std::size_t end = line.find("\" extra=", at);
            if (end != std::string::npos) line.erase(at, end + 1 - at);
        }
        if (line.rfind("  takeInfo ", 0) == 0) {
            const std::size_t at = line.find(" import=\"");
            const std::size_t end = at == std::string::npos ? at : line.find("\" comments=", at);
            if (end != std::string::npos) line.erase(at, end + 1 - at);
        }
        out += line + "\n";
    }
    return out;
}

// The dump of a source scene, or of its first read, with what the form
// cannot hold taken out (and the read marks).
inline std::string WithoutLosses(const std::string& dump, const DuzForm& form, bool source) {
    std::string out;
    for (std::string line : losses::Lines(WithoutReadMarks(dump))) {
        // The fog colour's alpha: the version 6 writer writes 1 whatever the
        // alpha, and the version 5 reader sets 1.
        if (line.rfind("  light ambient=", 0) == 0) {
            const std::size_t at = line.find(" fogColor=(");
            const std::size_t end = at == std::string::npos ? at : line.find(") fogMode=", at);
            const std::size_t alpha = end == std::string::npos ? end : line.rfind(' ', end);
            if (alpha != std::string::npos && alpha > at) line.replace(alpha + 1, end - alpha - 1, "1");
        }
        // ASCII files write doubles with 15 significant digits: the first
        // read gives back each value as those digits give it.
        if (IsAsciiForm(form)) line = losses::FifteenDigits(line);
        (void)source;
        out += line + "\n";
    }
    return out;
}

}  // namespace duztest
