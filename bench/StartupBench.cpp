// The whole program as a user meets it: a process start of customer-records
// (built with CR_TIMED_STARTUP, so the password comes from standard input) up
// to its first painted grid, against the bare engine loop as a process of its
// own (bare_scan) on the same file. The two alternate, which one goes first
// changing each round; the first round is reported on its own (cold), the
// rest as medians (warm), with the ratios.
//
//   startup_bench [records [runs]]    (default 1000000 records, 7 runs)
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "text/PasswordDigest.h"
#include "tools/SampleData.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Run {
    double wall = 0;       // start to the report line (the program) or to the end (the loop)
    double wallToEnd = 0;  // start to the process's end
    double cpu = 0;        // user + system of the child, seconds
    double system = 0;
    long faults = 0;       // minor page faults of the child
    long peakKiB = 0;      // the child's peak resident memory
    long idleKiB = 0;      // the program's resident memory once painted
    long rows = 0;
};

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

// Runs `argv` in the current folder with `input` on its standard input;
// returns its first line of output and fills the times.
bool Spawn(const std::vector<std::string>& argv, const std::string& input, Run& run, std::string& line) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return false;
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        close(in[0]);
        close(in[1]);
        close(out[0]);
        close(out[1]);
        alarm(600);  // kept across exec: a program stuck on a box ends, and the run fails
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    if (!input.empty()) {
        const ssize_t written = write(in[1], input.data(), input.size());
        (void)written;
    }
    close(in[1]);
    line.clear();
    char c;
    bool seenLine = false;
    while (read(out[0], &c, 1) == 1) {
        if (c == '\n') {
            if (!seenLine) run.wall = std::chrono::duration<double>(Clock::now() - start).count();
            seenLine = true;
            continue;
        }
        if (!seenLine) line += c;
    }
    close(out[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    run.wallToEnd = std::chrono::duration<double>(Clock::now() - start).count();
    if (!seenLine) run.wall = run.wallToEnd;
    run.cpu = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
    run.system = Seconds(usage.ru_stime);
    run.faults = usage.ru_minflt;
    run.peakKiB = usage.ru_maxrss;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && seenLine;
}

void Print(const char* what, const std::vector<Run>& runs, const std::vector<Run>& floor) {
    auto pick = [](const std::vector<Run>& v, double Run::*m) {
        std::vector<double> out;
        for (const Run& r : v) out.push_back(r.*m);
        return out;
    };
    auto pickLong = [](const std::vector<Run>& v, long Run::*m) {
        std::vector<double> out;
        for (const Run& r : v) out.push_back(static_cast<double>(r.*m));
        return out;
    };
    const double w = Median(pick(runs, &Run::wall)), fw = Median(pick(floor, &Run::wall));
    const double c = Median(pick(runs, &Run::cpu)), fc = Median(pick(floor, &Run::cpu));
    std::printf("%s: program to painted grid %.3f s wall (%.2fx the loop's %.3f s), %.3f s CPU (%.2fx the loop's %.3f s), "
                "%.3f s system, %.0f page faults, to its end %.3f s\n",
                what, w, w / fw, fw, c, c / fc, fc, Median(pick(runs, &Run::system)), Median(pickLong(runs, &Run::faults)),
                Median(pick(runs, &Run::wallToEnd)));
    const double peak = Median(pickLong(runs, &Run::peakKiB)), idle = Median(pickLong(runs, &Run::idleKiB));
    std::printf("%s: program peak memory %.0f MiB, once painted %.0f MiB (peak %.2fx); loop peak %.0f MiB\n", what,
                peak / 1024, idle / 1024, peak / idle, Median(pickLong(floor, &Run::peakKiB)) / 1024);
}

}  // namespace

int main(int argc, char** argv) {
    const int records = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const int runs = std::max(2, argc > 2 ? std::atoi(argv[2]) : 7);
    const std::string program = CR_PROGRAM_PATH;
    const std::string bare = CR_BARE_SCAN_PATH;

    const auto folder = std::filesystem::temp_directory_path() / ("cr-startup-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::filesystem::current_path(folder);
    tools::CreateDatabase("db.db", text::passwordDigest("bench"), records);
    std::printf("records: %d, runs: %d (the first one cold), file %.0f MB\n", records, runs,
                std::filesystem::file_size("db.db") / 1e6);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);

    std::vector<Run> programRuns, floorRuns;
    bool ok = true;
    for (int r = 0; r < runs && ok; ++r) {
        for (int half = 0; half < 2 && ok; ++half) {
            const bool programTurn = (half == 0) == (r % 2 == 0);
            Run run;
            std::string line;
            if (programTurn) {
                ok = Spawn({program}, "bench\n", run, line);
                long rows = 0, rss = 0, hwm = 0;
                if (!ok || std::sscanf(line.c_str(), "painted %ld %ld %ld", &rows, &rss, &hwm) != 3 || rows != records) {
                    std::fprintf(stderr, "startup_bench: the program did not paint %d rows: \"%s\"\n", records,
                                 line.c_str());
                    ok = false;
                    break;
                }
                run.rows = rows;
                run.idleKiB = rss;
                programRuns.push_back(run);
            } else {
                ok = Spawn({bare, "db.db"}, "", run, line);
                unsigned long long rows = 0, bytes = 0;
                if (!ok || std::sscanf(line.c_str(), "scanned %llu %llu", &rows, &bytes) != 2 ||
                    rows != static_cast<unsigned long long>(records)) {
                    std::fprintf(stderr, "startup_bench: bare_scan failed: \"%s\"\n", line.c_str());
                    ok = false;
                    break;
                }
                floorRuns.push_back(run);
            }
            std::printf("round %d %s: %.3f s wall, %.3f s CPU, %ld faults, peak %ld MiB\n", r + 1,
                        programTurn ? "program" : "loop   ", run.wall, run.cpu, run.faults, run.peakKiB / 1024);
        }
    }
    if (ok) {
        Print("cold (round 1)", {programRuns.front()}, {floorRuns.front()});
        Print("warm (median of the rest)", std::vector<Run>(programRuns.begin() + 1, programRuns.end()),
              std::vector<Run>(floorRuns.begin() + 1, floorRuns.end()));
    }
    std::filesystem::current_path(std::filesystem::temp_directory_path());
    std::filesystem::remove_all(folder);
    return ok ? 0 : 1;
}
