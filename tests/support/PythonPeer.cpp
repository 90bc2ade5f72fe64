/*
 * Runs Python peer scripts through one long-lived Python server process that speaks over a Unix
 * socket pair. Each request is one JSON line. RunPythonPeer builds a script request with its
 * arguments and the current folder, and PythonHasModule asks about a module and remembers the
 * answer. PeerServer::Ask serializes requests with a mutex, starts the server on first use, sends
 * the line and reads a header of three numbers followed by exactly that many output and error
 * bytes. Any failed read or write stops the server, so the next request starts a new one.
 */
#include "support/PythonPeer.h"

#include "DuzTestPaths.h"

#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>

extern char** environ;

namespace duztest {
namespace {

constexpr char kPython[] = "/usr/bin/python3";
// The server script's path is fixed at build time from DUZ_SOURCE_ROOT.
constexpr char kServer[] = DUZ_SOURCE_ROOT "/tests/support/peer_server.py";

std::string JsonString(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned char>(c));
            quoted += escape;
        } else {
            quoted += c;   // other bytes as they are: the server takes them as the shell would
        }
    }
    return quoted + "\"";
}

// The server process and the socket to it; started on first use and again
// after it ended.
class PeerServer {
public:
    // Stopping here ends and reaps the server when the static PeerServer is destroyed at program
    // exit.
    ~PeerServer() { Stop(); }

    // One request and one reply under the lock. The reply starts with a line "code outBytes
    // errBytes", then that many bytes of output and of errors. A reply that cannot be read stops
    // the server, and the next call starts a new one.
    PeerRun Ask(const std::string& request) {
        std::lock_guard<std::mutex> lock(mMutex);
        PeerRun run;
        if (mSocket < 0 && !Start()) {
            // 127 is the code for a Python that cannot be started.
            run.code = 127;
            run.err = "python3 could not be started";
            return run;
        }
        std::string line;
        if (!Send(request + "\n") || !ReadLine(line)) {
            // The code stays -1 here, because the server ended mid-request.
            Stop();
            run.err = "the Python peer server ended";
            return run;
        }
        long long code = -1;
        long long outBytes = 0;
        long long errBytes = 0;
        // Sizes below 0 are refused before they are turned into size_t, where they would become
        // huge counts.
        if (std::sscanf(line.c_str(), "%lld %lld %lld", &code, &outBytes, &errBytes) != 3 || outBytes < 0 ||
            errBytes < 0 || !Read(run.out, static_cast<std::size_t>(outBytes)) ||
            !Read(run.err, static_cast<std::size_t>(errBytes))) {
            Stop();
            // The unreadable header goes into the error text for the test's message.
            run.err = "the Python peer server answered \"" + line + "\"";
            return run;
        }
        run.code = static_cast<int>(code);
        return run;
    }

private:
    // Both ends of the pair close on exec. The child's dup2 copies of one end, on stdin and
    // stdout, do not, so the server talks through its standard streams and keeps the inherited
    // stderr.
    bool Start() {
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
        char* argv[] = {const_cast<char*>(kPython), const_cast<char*>(kServer), nullptr};
        const int failed = posix_spawn(&mPid, kPython, &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        // The parent drops the child's end at once, so when the server exits, recv sees end of
        // file instead of waiting.
        close(ends[1]);
        if (failed != 0) {
            close(ends[0]);
            mPid = -1;
            return false;
        }
        // Bytes left over from an earlier server are dropped.
        mSocket = ends[0];
        mBuffer.clear();
        return true;
    }

    void Stop() {
        if (mSocket >= 0) close(mSocket);   // the server ends at the end of its input
        mSocket = -1;
        if (mPid > 0) {
            int status = 0;
            // The wait is retried when a signal interrupts it, so the ended server is always
            // reaped.
            while (waitpid(mPid, &status, 0) < 0 && errno == EINTR) {
            }
        }
        mPid = -1;
    }

    // Loops until every byte is sent. MSG_NOSIGNAL turns a write to an ended server into an error
    // return instead of a SIGPIPE.
    bool Send(const std::string& bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = send(mSocket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }

    // Appends what one recv gives, up to 64 KiB, retrying only on EINTR. End of file or an error
    // returns false.
    bool Fill() {
        char chunk[65536];
        for (;;) {
            const ssize_t n = recv(mSocket, chunk, sizeof chunk, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            mBuffer.append(chunk, static_cast<std::size_t>(n));
            return true;
        }
    }

    // The newline is removed, and bytes after it stay buffered for the Read calls that follow.
    bool ReadLine(std::string& line) {
        std::size_t end;
        while ((end = mBuffer.find('\n')) == std::string::npos)
            if (!Fill()) return false;
        line = mBuffer.substr(0, end);
        mBuffer.erase(0, end + 1);
        return true;
    }

    // Reads exactly bytes bytes, waiting for more as needed. Extra bytes stay buffered.
    bool Read(std::string& into, std::size_t bytes) {
        while (mBuffer.size() < bytes)
            if (!Fill()) return false;
        into.assign(mBuffer, 0, bytes);
        mBuffer.erase(0, bytes);
        return true;
    }

    // Serializes requests from several threads, since replies are matched to requests only by
    // their order on the socket.
    std::mutex mMutex;
    pid_t mPid = -1;
    int mSocket = -1;
    std::string mBuffer;
};

// Made on first use and destroyed at program exit.
PeerServer& Server() {
    static PeerServer server;
    return server;
}

}  // namespace

// The request is one JSON object, for example {"script": "a.py", "args": ["x"], "cwd": "/tmp"}. If
// the current folder cannot be read, the error overload gives an empty path and cwd is sent as "".
PeerRun RunPythonPeer(const std::string& script, const std::vector<std::string>& arguments) {
    std::string request = "{\"script\": " + JsonString(script) + ", \"args\": [";
    for (std::size_t i = 0; i < arguments.size(); ++i) request += (i ? ", " : "") + JsonString(arguments[i]);
    std::error_code error;
    request += "], \"cwd\": " + JsonString(std::filesystem::current_path(error).string()) + "}";
    return Server().Ask(request);
}

// The cache is read and filled under its own lock, but the server is asked without it, so two
// threads asking about one module at once may both ask. Any code but 0, including 127 from a
// failed start, is stored as false.
bool PythonHasModule(const std::string& module) {
    static std::mutex mutex;
    static std::map<std::string, bool> known;
    {
        std::lock_guard<std::mutex> lock(mutex);
        const auto found = known.find(module);
        if (found != known.end()) return found->second;
    }
    const bool has = Server().Ask("{\"module\": " + JsonString(module) + "}").code == 0;
    std::lock_guard<std::mutex> lock(mutex);
    known[module] = has;
    return has;
}

// Single quotes switch quoting on and off and are dropped. Blanks inside them belong to the word,
// and a pair of quotes makes a word even when empty: "a 'b c' ''" gives a, b c and an empty word.
// Double quotes and backslashes are plain characters.
std::vector<std::string> ShellWords(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    bool quoted = false;
    for (const char c : text) {
        if (c == '\'') {
            quoted = !quoted;
            inWord = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) words.push_back(word);
    return words;
}

}  // namespace duztest
