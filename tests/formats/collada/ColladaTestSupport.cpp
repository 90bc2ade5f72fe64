/*
 * Test checks for Collada documents: libxml2 schema validation against the COLLADA 1.4.1 schema in
 * pycollada's resources, the OpenCOLLADA command-line validators with their output filtered down
 * to real findings, and runners for pycollada peer scripts and their printed numbers. The schema
 * is parsed once and kept in a function static; before that, the process-wide external entity
 * loader is swapped for one that serves the XML namespace schema from disk, and the previous
 * loader is kept in a global for everything else. Both validators run through popen, and their
 * combined stdout and stderr is scanned line by line.
 */
#include "formats/collada/ColladaTestSupport.h"

#include "DuzTestPaths.h"
#include "support/PythonPeer.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xmlschemas.h>

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>

namespace colladatest {

namespace {

constexpr char kColladaResources[] = "/usr/lib/python3/dist-packages/collada/resources/";
constexpr char kColladaXmlSchemaUrl[] = "http://www.w3.org/2001/03/xml.xsd";

// Set before the override is installed, since ColladaLocalSchemaLoader forwards every other
// request to it.
xmlExternalEntityLoader gColladaDefaultLoader = nullptr;

// The schema imports the XML namespace schema by its web address; the copy
// that ships beside it is used instead, so validation needs no network.
xmlParserInputPtr ColladaLocalSchemaLoader(const char* url, const char* id, xmlParserCtxtPtr context) {
    if (url != nullptr && std::strcmp(url, kColladaXmlSchemaUrl) == 0)
        return gColladaDefaultLoader((std::string(kColladaResources) + "xsd.xml").c_str(), id, context);
    return gColladaDefaultLoader(url, id, context);
}

// Appends one libxml2 message to the std::string passed as context; a message longer than 1023
// characters is cut off.
void ColladaCollectMessage(void* context, const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    *static_cast<std::string*>(context) += text;
}

// A parsed schema is kept for the whole process; only the call that parses it appends parse errors
// to errors, and while the parse fails the static stays null.
xmlSchemaPtr ColladaSchema141(std::string& errors) {
    static xmlSchemaPtr schema = nullptr;
    if (schema != nullptr) return schema;
    gColladaDefaultLoader = xmlGetExternalEntityLoader();
    xmlSetExternalEntityLoader(ColladaLocalSchemaLoader);
    xmlSchemaParserCtxtPtr parser = xmlSchemaNewParserCtxt((std::string(kColladaResources) + "schema-1.4.1.xml").c_str());
    xmlSchemaSetParserErrors(parser, ColladaCollectMessage, ColladaCollectMessage, &errors);
    schema = xmlSchemaParse(parser);
    xmlSchemaFreeParserCtxt(parser);
    return schema;
}

}  // namespace

std::string ValidateAgainstSchema(const std::string& path) {
    std::string errors;
    xmlSchemaPtr schema = ColladaSchema141(errors);
    if (schema == nullptr) return "schema not loaded: " + errors;
    // XML_PARSE_NONET keeps the parser off the network, and XML_PARSE_HUGE lifts libxml2's size
    // limits for large documents.
    xmlDocPtr document = xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_HUGE);
    if (document == nullptr) return "not well-formed XML";
    xmlSchemaValidCtxtPtr context = xmlSchemaNewValidCtxt(schema);
    xmlSchemaSetValidErrors(context, ColladaCollectMessage, ColladaCollectMessage, &errors);
    const int result = xmlSchemaValidateDoc(context, document);
    xmlSchemaFreeValidCtxt(context);
    xmlFreeDoc(document);
    // A nonzero result (including libxml2's negative internal error) with no message still has to
    // read as invalid, since an empty string means valid.
    if (result != 0 && errors.empty()) errors = "invalid";
    return errors;
}

namespace {

// The command's output and whether it exited with 0.
bool ColladaRunCommand(const std::string& command, std::string& output) {
    // Output is appended, not replaced, which ValidateWithOpenCollada relies on to gather both
    // validators' output in one string; release before the explicit pclose stops the deleter from
    // closing the pipe a second time.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return false;
    std::array<char, 4096> buffer{};
    size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0) output.append(buffer.data(), n);
    return pclose(pipe.release()) == 0;
}

// True for a finding that a file the document references is not there: an
// image file that the test scene names. References inside the document
// carry a fragment ("#id") and are findings.
bool ColladaIsMissingFileFinding(const std::string& line) {
    const char* const kText = "Can't resolve file://";
    const size_t at = line.find(kText);
    return at != std::string::npos && line.find('#', at) == std::string::npos;
}

}  // namespace

std::string UnresolvedFiles(const std::string& path) {
    std::string output;
    const bool succeeded =
        ColladaRunCommand("/usr/lib/opencollada/DAEValidator '" + path + "' --check-links 2>&1", output);
    std::string unresolved;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        // The last line may lack a newline and is still checked.
        if (end == std::string::npos) end = output.size();
        const std::string line = output.substr(start, end - start);
        start = end + 1;
        if (ColladaIsMissingFileFinding(line)) unresolved += line + "\n";
    }
    // A validator that is missing, crashed or failed for another reason
    // must not read as "every file found".
    if (!succeeded && unresolved.empty()) return "DAEValidator failed:\n" + output;
    // A run that exits with 0 but never prints "Validation SUCCEEDED." is reported too, so only a
    // confirmed success can return just the unresolved files.
    if (succeeded && output.find("Validation SUCCEEDED.") == std::string::npos)
        return "DAEValidator gave no verdict:\n" + output;
    return unresolved;
}

// Both are expectations, so one failing still lets the other report.
void ExpectValidDocument(const std::string& path) {
    EXPECT_EQ(ValidateAgainstSchema(path), "") << path;
    EXPECT_EQ(ValidateWithOpenCollada(path), "") << path;
}

std::string ValidateWithOpenCollada(const std::string& path) {
    // The loading validator, then the coherence checks of links and ids.
    std::string output;
    const bool loaded = ColladaRunCommand("/usr/lib/opencollada/OpenCOLLADAValidator '" + path + "' 2>&1", output);
    const bool coherent = ColladaRunCommand("/usr/lib/opencollada/DAEValidator '" + path +
                                         "' --check-links --check-unique-ids --check-unique-sids 2>&1",
                                     output);
    // Its progress lines are not findings.
    std::string findings;
    bool missingFiles = false;
    bool failed = false;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        const std::string line = output.substr(start, end - start);
        start = end + 1;
        // Blank lines and the validators' progress and success lines are dropped.
        if (line.empty() || line.find("is valid against the COLLADA 1.4.1 schema") != std::string::npos ||
            line == "Validation SUCCEEDED." || line.rfind("Processing ", 0) == 0 || line.rfind("Checking ", 0) == 0 ||
            line.rfind("Processed ", 0) == 0)
            continue;
        // It also looks for the image files, which the test scenes only
        // name; when they are all it finds, the document is valid.
        if (ColladaIsMissingFileFinding(line)) {
            missingFiles = true;
            continue;
        }
        if (line == "Validation FAILED.") {
            failed = true;
            continue;
        }
        findings += line + "\n";
    }
    // When missing image files are the only findings the document counts as valid, even if the
    // validator also printed "Validation FAILED." because of them.
    if (findings.empty() && missingFiles) return findings;
    if (failed) findings += "Validation FAILED.\n";
    // A validator that exited with an error but printed nothing that counts still fails the check.
    if ((!loaded || !coherent) && findings.empty()) findings = "validator failed";
    return findings;
}

namespace {

// What the peer script printed of the document.
std::string RunPeer(const std::string& script, const std::string& path) {
    const duztest::PeerRun run = duztest::RunPythonPeer(script, {path});
    // Every document we write must load strictly.
    if (run.code != 0) {
        ADD_FAILURE() << "pycollada refused " << path << ":\n" << run.All();
        return "FAILED: " + run.All();
    }
    return run.All();
}

}  // namespace

std::string LoadWithPeer(const std::string& path) { return RunPeer(DUZ_COLLADA_WRITER_PEER_SCRIPT, path); }

std::string CountInstancesWithPeer(const std::string& path) {
    // Both sibling scripts sit in the directory of the writer peer script.
    const auto script = std::filesystem::path(DUZ_COLLADA_WRITER_PEER_SCRIPT).parent_path() / "collada_instances_peer.py";
    return RunPeer(script.string(), path);
}

std::string CheckIdsWithPeer(const std::string& path) {
    const auto script = std::filesystem::path(DUZ_COLLADA_WRITER_PEER_SCRIPT).parent_path() / "collada_ids_peer.py";
    return RunPeer(script.string(), path);
}

// Takes the first line starting with prefix that holds key as a whole word; for "  node n1 matrix
// 1 0 2 end" with prefix "node" and key "matrix" the result is {1, 0, 2}, reading stopping at the
// first word that is not a number.
std::vector<double> PeerNumbers(const std::string& peer, const std::string& prefix, const std::string& key) {
    std::istringstream lines(peer);
    std::string line;
    while (std::getline(lines, line)) {
        line.erase(0, line.find_first_not_of(' '));   // nesting
        if (line.rfind(prefix, 0) != 0) continue;
        const size_t at = line.find(" " + key + " ");
        if (at == std::string::npos) continue;
        // The offset skips the space before the key, the key itself and the space after it.
        std::istringstream numbers(line.substr(at + key.size() + 2));
        std::vector<double> values;
        std::string word;
        while (numbers >> word) {
            char* end = nullptr;
            const double value = std::strtod(word.c_str(), &end);
            // A word counts only if strtod takes all of it, so "2x" ends the list.
            if (end == word.c_str() || *end != '\0') break;
            values.push_back(value);
        }
        return values;
    }
    return {};
}

void ExpectNear(const std::vector<double>& peer, const std::vector<duzsdk::KgeTVector>& ours, const std::string& what,
                double tolerance) {
    SCOPED_TRACE(what);
    // The peer's list is flat x, y, z per point and must hold exactly three numbers for each of
    // ours; on a mismatch the check stops before indexing.
    ASSERT_EQ(peer.size(), 3 * ours.size());
    for (size_t i = 0; i < ours.size(); ++i)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(peer[3 * i + c], ours[i][c], tolerance) << i << " " << c;
}

}  // namespace colladatest
