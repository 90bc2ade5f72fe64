/*
 * Turns a text form of fields into a binary file through the KDuz writer. ConvertDuzAsciiToBinary
 * first gathers logical lines. It joins any line ending in a comma with the next and drops blank
 * and ';' lines. It then writes each "name: values" line as one field, where a trailing '{' opens
 * a block that a lone "}" line closes. SplitValues cuts a line's values into tokens,
 * WholeNumbersOf decides how a whole number of that field is stored, and WriteValue picks the
 * writer call from each token's form. A malformed line or an unbalanced brace ends the run, and
 * the partly written output is removed.
 */
#include "tests/support/DuzAsciiToBinary.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "sdk/io/KDuz.h"
#include "sdk/io/KDuzAsciiText.h"

namespace duztest {
namespace {

// One value of a line. quoted is true only for a value written between double quotes, so
// WriteValue keeps it a string even when its text reads as a number, as "12" does.
struct Token {
    std::string text;
    bool quoted = false;
};

// Strips blanks, tabs and carriage returns at both ends, so lines of a file with CRLF endings read
// like the others. Text that is all blanks gives an empty string.
std::string Trim(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return "";
    const std::size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// Comma-separated values; false for an unterminated quote.
bool SplitValues(const std::string& text, std::vector<Token>& out) {
    std::size_t i = 0;
    const std::string trimmed = Trim(text);
    // A line with nothing after its colon gives no tokens, and its field is written with no
    // values.
    if (trimmed.empty()) return true;
    // The <= lets a trailing comma end in one more, empty, token. For "a,", after the comma i
    // equals the size, so the loop runs once more and gives "a" then "".
    while (i <= trimmed.size()) {
        while (i < trimmed.size() && (trimmed[i] == ' ' || trimmed[i] == '\t')) ++i;
        Token token;
        if (i < trimmed.size() && trimmed[i] == '"') {
            // The closing quote is the first that starts no escape.
            const char* const end = trimmed.data() + trimmed.size();
            std::size_t close = i + 1;
            bool escaped = false;
            // Each quote met is asked whether it starts an escape. A length of 0 marks the closing
            // quote, and any other length is skipped whole, so an escaped quote never ends the
            // value.
            while (close < trimmed.size()) {
                if (trimmed[close] != '"') {
                    ++close;
                    continue;
                }
                const std::size_t escape = duzsdk::KDuzAsciiEscapeLength(trimmed.data() + close, end);
                if (escape == 0) break;
                close += escape;
                escaped = true;
            }
            // Running off the end without a closing quote is the unterminated case.
            if (close >= trimmed.size()) return false;
            // Only a value that held an escape goes through KDuzAsciiUnescape; any other is copied
            // as it stands.
            token.text = escaped ? duzsdk::KDuzAsciiUnescape(trimmed.data() + i + 1, close - i - 1)
                                 : trimmed.substr(i + 1, close - i - 1);
            token.quoted = true;
            // Whatever follows the closing quote before the next comma is dropped, so "\"ab\" x,
            // 2" gives "ab" and "2".
            i = close + 1;
            while (i < trimmed.size() && trimmed[i] != ',') ++i;
        } else {
            // An unquoted value runs to the next comma and is trimmed, so it can hold no comma:
            // "1.5 , x" gives "1.5" and "x".
            const std::size_t comma = trimmed.find(',', i);
            const std::size_t end = comma == std::string::npos ? trimmed.size() : comma;
            token.text = Trim(trimmed.substr(i, end - i));
            i = end;
        }
        out.push_back(token);
        // Stops when the last value reached the end of the text; otherwise the comma is stepped
        // over.
        if (i >= trimmed.size()) break;
        ++i;   // the comma
    }
    return true;
}

// True only when strtoll, in base 10, uses the whole text and sets no errno. A value beyond long
// long, such as 99999999999999999999, sets ERANGE and fails. "1.5" stops at the dot. Both go on to
// IsNumber.
bool IsInteger(const std::string& text, long long& value) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    value = std::strtoll(text.c_str(), &end, 10);
    return errno == 0 && end != nullptr && *end == '\0';
}

// strtod must use the whole text. It also accepts forms such as "inf", "nan" and hexadecimal
// floats.
bool IsNumber(const std::string& text, double& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return end != nullptr && *end == '\0';
}

// How a whole number of a field is stored: as the binary writer would, a
// double where the readers read doubles, a 64-bit int for times.
enum class Whole { Int, Double, Int64 };

// Compares the name exactly, case included, with each entry in turn.
bool IsOneOf(const std::string& name, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (name == n) return true;
    return false;
}

// Only matters for tokens that read as whole numbers. "Vertices: 0,1,2" writes the doubles 0.0,
// 1.0 and 2.0, and "KeyTime: 5" writes a 64-bit 5. Any field not listed writes plain ints.
Whole WholeNumbersOf(const std::string& field, const std::vector<Token>& tokens, std::size_t index) {
    if (IsOneOf(field, {"Vertices", "Normals", "UV", "Colors", "Size", "Color", "Default", "TextureAlpha",
                        "Intensity", "IKReachTranslation", "IKReachRotation", "ConeAngle", "UpTargetRotation",
                        "PostTargetRotation", "Position", "ModelUVTranslation", "ModelUVScaling", "Matrix",
                        "LookAt", "LimbLength", "IKPivot", "CameraOrthoZoom", "AudioColor", "Up", "Weights",
                        "Translation", "Rotation", "Scaling", "Pivot", "Value"}))
        return Whole::Double;
    if (IsOneOf(field, {"LocalTime", "ReferenceTime", "KeyTime"})) return Whole::Int64;
    // "Property": name, type, label or flags, then the value, stored by type.
    if (field == "Property" && index >= 3 && tokens.size() > 1) {
        // For a line such as "Property: \"Size\", \"int\", \"\", 7", tokens[1] holds the type, so
        // the 7 at index 3 becomes an int. With type "double" it would become the double 7.0. The
        // first three tokens fall through to the Int answer below.
        const std::string& type = tokens[1].text;
        if (IsOneOf(type, {"int", "Integer", "bool", "Bool", "enum", "Enum"})) return Whole::Int;
        if (IsOneOf(type, {"KTime", "Time"})) return Whole::Int64;
        return Whole::Double;
    }
    // Every other field and position stores a whole number as an int, or as a 64-bit int when it
    // does not fit (see WriteValue).
    return Whole::Int;
}

// The order of the tests decides a value's kind: quoted text first, then whole numbers stored as
// WholeNumbersOf asks, then other numbers as doubles, then a single bare character, and any other
// bare text as a string. So a bare Y writes a char, YZ a string, and 5 never a char, because it
// reads as a whole number first.
void WriteValue(duzsdk::KDuz& duz, const Token& token, Whole whole) {
    long long integer = 0;
    double number = 0.0;
    if (token.quoted) {
        duz.FieldWriteString(token.text.c_str());
    } else if (IsInteger(token.text, integer) && whole == Whole::Double) {
        duz.FieldWriteDouble(static_cast<double>(integer));
    } else if (IsInteger(token.text, integer) && whole == Whole::Int64) {
        duz.FieldWriteInt64(integer);
    } else if (IsInteger(token.text, integer)) {
        // An Int field whose value does not fit in int, such as 3000000000, is written as a 64-bit
        // int rather than cut down.
        if (integer >= INT_MIN && integer <= INT_MAX)
            duz.FieldWriteInt(static_cast<int>(integer));
        else
            duz.FieldWriteInt64(integer);
    } else if (IsNumber(token.text, number)) {
        duz.FieldWriteDouble(number);
    } else if (token.text.size() == 1) {
        duz.FieldWriteChar(token.text[0]);
    } else {
        duz.FieldWriteString(token.text.c_str());
    }
}

}  // namespace

bool ConvertDuzAsciiToBinary(const std::string& asciiPath, const std::string& binaryPath, int fileVersion) {
    // Opened in binary mode, so carriage returns reach Trim, which removes them.
    std::ifstream in(asciiPath, std::ios::binary);
    if (!in) return false;
    // Logical lines: a line ending in a comma goes on in the next one.
    std::vector<std::string> lines;
    std::string line;
    std::string pending;
    while (std::getline(in, line)) {
        const std::string trimmed = Trim(line);
        // A blank or ';' line in the middle of a continued line is refused rather than skipped.
        if (trimmed.empty() || trimmed[0] == ';') {
            if (!pending.empty()) return false;
            continue;
        }
        // Trimmed pieces are joined with nothing between them, so "Vertices: 1,2," then "3,4"
        // gives "Vertices: 1,2,3,4".
        pending += trimmed;
        if (pending.back() == ',') continue;
        lines.push_back(pending);
        pending.clear();
    }
    // The file may not end inside a continued line.
    if (!pending.empty()) return false;

    duzsdk::KDuz duz;
    duzsdk::KDuzFileHeaderInfo header;
    header.fileVersion = fileVersion;
    // The header carries the fileVersion the caller asked for.
    if (!duz.ProjectCreateFile(binaryPath.c_str(), true, false, &header)) return false;
    // depth counts the blocks still open. Each "}" must match one, and all must be closed at the
    // end.
    int depth = 0;
    bool ok = true;
    for (const std::string& text : lines) {
        if (text == "}") {
            if (depth == 0) {
                ok = false;
                break;
            }
            // A block closes in the reverse order of its opening: the opening line wrote
            // FieldWriteBegin then FieldWriteBlockBegin, so its "}" writes FieldWriteBlockEnd then
            // FieldWriteEnd.
            duz.FieldWriteBlockEnd();
            duz.FieldWriteEnd();
            --depth;
            continue;
        }
        const std::size_t colon = text.find(':');
        // The first colon ends the name, so a name holds no colon while values may, as a quoted
        // "C:/x" does. A line without a name, or one starting with a quote, is refused.
        if (colon == std::string::npos || colon == 0 || text[0] == '"') {
            ok = false;
            break;
        }
        std::string values = text.substr(colon + 1);
        // A value list ending in '{' opens a block. The brace is cut off before splitting, so
        // "Model: \"a\", \"b\" {" splits "\"a\", \"b\" " into two quoted tokens.
        const bool opens = !Trim(values).empty() && Trim(values).back() == '{';
        if (opens) values = Trim(values).substr(0, Trim(values).size() - 1);
        std::vector<Token> tokens;
        if (!SplitValues(values, tokens)) {
            ok = false;
            break;
        }
        const std::string field = Trim(text.substr(0, colon));
        duz.FieldWriteBegin(field.c_str());
        // Each token's storage is chosen from its own index, which only Property fields look at.
        for (std::size_t i = 0; i < tokens.size(); ++i) WriteValue(duz, tokens[i], WholeNumbersOf(field, tokens, i));
        if (opens) {
            duz.FieldWriteBlockBegin();
            ++depth;
        } else {
            duz.FieldWriteEnd();
        }
    }
    // Blocks left open count as a failure too.
    ok = ok && depth == 0;
    // The project is closed in every case and only then removed when anything failed, so no
    // partial binary file is left behind.
    duz.ProjectClose();
    if (!ok) std::filesystem::remove(binaryPath);
    return ok;
}

}  // namespace duztest
