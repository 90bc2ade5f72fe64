#pragma once
// The Python peers (pycollada, ezdxf, earcut scripts) run in one Python
// process a test program keeps: their libraries are imported once, not once
// a check, and no shell is started for them.
#include <string>
#include <vector>

namespace duztest {

struct PeerRun {
    // The script's exit code: 77 when its library is not installed, 127
    // when Python cannot be started, -1 when the process ended mid-run.
    int code = -1;
    std::string out;
    std::string err;
    // Output then errors, as `2>&1` would give them for a check's message.
    std::string All() const { return out + err; }
};

// Runs the script with the arguments as `/usr/bin/python3 script args...`
// would, in the current folder.
PeerRun RunPythonPeer(const std::string& script, const std::vector<std::string>& arguments);

// Whether Python can import the module (the answer is kept).
bool PythonHasModule(const std::string& module);

// Arguments written as for the shell: words split at blanks, single quotes
// around a word that holds blanks.
std::vector<std::string> ShellWords(const std::string& text);

}  // namespace duztest
