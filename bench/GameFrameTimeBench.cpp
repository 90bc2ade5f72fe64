#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

// The game's frame times: the menu and both levels at 1024x768 under Xvfb
// with Mesa's llvmpipe on two threads, a scripted player walking through each
// level, so the opponent does not end the play early. Each iteration runs the
// game once, in a process of its own, on one screen; the iterations take the
// screens in turn (the menu, the first level, the second), starting one screen
// further on in each repetition, so that all three share the machine's state.
// The menu is the baseline: it is the figure the levels were compared with
// before.
//
// The play runs on the game's fixed-step clock (a sixtieth of a second a
// frame), so every run draws the same frames and the times compare the cost of
// drawing them. Counters over frames 20-320 (counted from 1) of each screen:
//   <screen>_fps        frames per second over those frames' wall time;
//   <screen>_median_ms  the median frame time;
//   <screen>_p95_ms     the 95th percentile frame time;
//   <level>_over_menu   the level's frames per second over the menu's.
// The time column is the measured frames' wall time per run.
//
// Not a test: it times and asserts nothing. Run it on two measurement cores,
// e.g. taskset -c 6,7 GameFrameTimeBench --benchmark_repetitions=3; the game
// and Xvfb inherit them. Skipped when xvfb-run, the game or its data is
// missing.

namespace {

constexpr int kFirstFrame = 20;
constexpr int kLastFrame = 320;
// A run that has not ended by then is stuck (a normal one takes seconds).
constexpr auto kRunLimit = std::chrono::seconds(170);

struct Screen {
    const char* name;
    const char* autostart;   // DUZ_GAME_AUTOSTART: 0 stays in the menu, 2 goes on to the second level
};
constexpr std::array<Screen, 3> kScreens = {{{"menu", "0"}, {"level1", "1"}, {"level2", "2"}}};

// The first executable of that name on PATH; empty when there is none.
std::string FindOnPath(const char* name) {
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        const std::string folder = end > start ? folders.substr(start, end - start) : ".";
        const std::string candidate = folder + "/" + name;
        // Absolute: the game's child process changes its folder before it runs it.
        if (::access(candidate.c_str(), X_OK) == 0) return std::filesystem::absolute(candidate).string();
        start = end + 1;
    }
    return std::string();
}

// Frame times sorted; the value at that share of the way from the first to
// the last, interpolated between the two nearest.
double Percentile(const std::vector<double>& sorted, double share) {
    if (sorted.empty()) return 0.0;
    const double k = double(sorted.size() - 1) * share;
    const size_t lo = size_t(k);
    const size_t hi = std::min(lo + 1, sorted.size() - 1);
    return sorted[lo] + (sorted[hi] - sorted[lo]) * (k - double(lo));
}

// A sixtieth of a second, written to the last digit a double holds.
std::string FixedStep() {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", 1.0 / 60.0);
    return text;
}

// The environment of the game: this process's, with the renderer and the
// game's measurement switches set for the screen.
std::vector<std::string> GameEnvironment(const Screen& screen, const std::string& timesPath) {
    const std::vector<std::string> set = {
        "LIBGL_ALWAYS_SOFTWARE=1",
        "GALLIUM_DRIVER=llvmpipe",
        "LP_NUM_THREADS=2",
        "SDL_AUDIODRIVER=dummy",
        std::string("DUZ_GAME_AUTOSTART=") + screen.autostart,
        "DUZ_GAME_AUTOQUIT_FRAMES=" + std::to_string(kLastFrame + 1),
        "DUZ_GAME_WALK=1",
        "DUZ_GAME_FIXED_STEP=" + FixedStep(),
        "DUZ_GAME_FRAME_TIMES=" + timesPath,
    };
    // Dropped from the inherited environment: set above, or switches that
    // would change what a frame does (a screenshot, the diagnostic log).
    const char* dropped[] = {"LIBGL_ALWAYS_SOFTWARE=", "GALLIUM_DRIVER=", "LP_NUM_THREADS=", "SDL_AUDIODRIVER=",
                             "DUZ_GAME_"};
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const bool drop = std::any_of(std::begin(dropped), std::end(dropped), [&](const char* prefix) {
            return std::strncmp(*entry, prefix, std::strlen(prefix)) == 0;
        });
        if (!drop) environment.emplace_back(*entry);
    }
    environment.insert(environment.end(), set.begin(), set.end());
    return environment;
}

// A folder of this process's own for the frame times and the game's output,
// removed when the program ends.
const std::filesystem::path& WorkFolder() {
    static const std::filesystem::path folder = [] {
        const std::filesystem::path made =
            std::filesystem::temp_directory_path() / ("duz-game-frame-bench-" + std::to_string(::getpid()));
        std::error_code ignored;
        std::filesystem::create_directories(made, ignored);
        return made;
    }();
    return folder;
}

struct WorkFolderCleanUp {
    ~WorkFolderCleanUp() {
        std::error_code ignored;
        std::filesystem::remove_all(WorkFolder(), ignored);
    }
} gWorkFolderCleanUp;

std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs the game on one screen under xvfb-run, in the demo data's folder:
// frames kFirstFrame-kLastFrame's times in milliseconds, or an error message.
bool RunGame(const std::string& xvfbRun, const Screen& screen, std::vector<double>& times, std::string& error) {
    const std::filesystem::path timesPath = WorkFolder() / "frames.txt";
    const std::filesystem::path errorsPath = WorkFolder() / "output.txt";
    std::error_code ignored;
    std::filesystem::remove(timesPath, ignored);

    // Everything the child needs is made before the fork.
    const std::vector<std::string> environment = GameEnvironment(screen, timesPath.string());
    std::vector<char*> envp;
    for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    std::string a0 = xvfbRun, a1 = "-a", a2 = "-s", a3 = "-screen 0 1024x768x24", a4 = DUZ_GAME_BINARY;
    char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data(), nullptr};
    const std::string errors = errorsPath.string();

    const pid_t child = ::fork();
    if (child < 0) {
        error = "fork failed";
        return false;
    }
    if (child == 0) {
        // A group of its own, so that a stuck run is ended with Xvfb and all.
        ::setpgid(0, 0);
        // The game reports some failures on its standard output: both go to
        // the file shown when the run fails.
        const int out = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0 || ::chdir(DUZ_GAME_ASSETS) != 0) ::_exit(127);
        ::execve(argv[0], argv, envp.data());
        ::_exit(127);
    }
    ::setpgid(child, child);

    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
    pid_t done = 0;
    while ((done = ::waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (done == 0) {
        ::kill(-child, SIGKILL);
        ::waitpid(child, &status, 0);
        error = std::string(screen.name) + ": the game did not end within " +
                std::to_string(kRunLimit.count()) + " s";
        return false;
    }
    if (done < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        const std::string how = done < 0           ? "could not be waited for"
                                : WIFEXITED(status) ? "ended with status " + std::to_string(WEXITSTATUS(status))
                                                    : "ended by signal " + std::to_string(WTERMSIG(status));
        error = std::string(screen.name) + ": the game " + how + ":\n" + ReadText(errorsPath);
        return false;
    }

    std::vector<double> all;
    std::ifstream in(timesPath);
    for (double ms = 0; in >> ms;) all.push_back(ms);
    if (all.size() < size_t(kLastFrame)) {
        error = std::string(screen.name) + ": the game recorded " + std::to_string(all.size()) +
                " frame times, fewer than " + std::to_string(kLastFrame);
        return false;
    }
    times.assign(all.begin() + (kFirstFrame - 1), all.begin() + kLastFrame);
    return true;
}

void BM_GameFrameTimes(benchmark::State& state) {
    const std::string xvfbRun = FindOnPath("xvfb-run");
    if (xvfbRun.empty()) {
        state.SkipWithError("xvfb-run not found (Debian package xvfb): no frame times measured");
        return;
    }
    if (::access(DUZ_GAME_BINARY, X_OK) != 0) {
        state.SkipWithError("no game at " DUZ_GAME_BINARY ": build the target duzgame");
        return;
    }
    // Without its data the game still runs, drawing next to nothing.
    if (!std::filesystem::exists(DUZ_GAME_ASSETS "/config.ini")) {
        state.SkipWithError("no game data at " DUZ_GAME_ASSETS " (scripts/make-demo-data.py makes it)");
        return;
    }

    // Counts runs over the whole program, so each repetition starts one
    // screen further on.
    static size_t gRuns = 0;
    std::array<std::vector<double>, kScreens.size()> frames;
    for (auto _ : state) {
        const size_t index = gRuns++ % kScreens.size();
        std::vector<double> times;
        std::string error;
        if (!RunGame(xvfbRun, kScreens[index], times, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        double sum = 0;
        for (double ms : times) sum += ms;
        state.SetIterationTime(sum / 1000.0);
        frames[index].insert(frames[index].end(), times.begin(), times.end());
    }

    double menuFps = 0;
    for (size_t i = 0; i < kScreens.size(); ++i) {
        std::vector<double>& times = frames[i];
        if (times.empty()) continue;
        std::sort(times.begin(), times.end());
        double sum = 0;
        for (double ms : times) sum += ms;
        const double fps = 1000.0 * double(times.size()) / sum;
        const std::string name = kScreens[i].name;
        state.counters[name + "_fps"] = fps;
        state.counters[name + "_median_ms"] = Percentile(times, 0.5);
        state.counters[name + "_p95_ms"] = Percentile(times, 0.95);
        if (i == 0)
            menuFps = fps;
        else if (menuFps > 0)
            state.counters[name + "_over_menu"] = fps / menuFps;
    }
}
// One iteration a screen; a repetition runs each screen once.
BENCHMARK(BM_GameFrameTimes)->Iterations(kScreens.size())->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
