// The whole program as a user meets it, on an X display: the installed
// customer-records (the ordinary build) started in a folder with a sample
// database, watched from outside. Timed: process start until the password
// prompt is on the screen; then, after the user has taken a while to type the
// password, Return until the window's grid is on the screen with its rows
// drawn. The time the prompt waits for the user is taken out of the whole.
// The floor is bare_scan, the bare engine loop as a process of its own, on
// the same file; the two alternate, which one goes first changing each
// round. The first round is reported on its own (cold), the rest as medians
// (warm); wall time is what is judged, CPU time of the program stands beside.
//
//   startup_bench [records [runs [typing seconds]]]    (default 1000000 records, 5 runs, 2 s)
//
// Needs a display without other windows of the program, xdotool for typing,
// e.g. xvfb-run -a -s "-screen 0 1280x1024x24" startup_bench 1000000 5
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "text/PasswordDigest.h"
#include "tools/SampleData.h"

// After the program's headers: Xlib's macros would rename their names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }
double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

pid_t Start(const std::vector<std::string>& argv) {
    const pid_t pid = fork();
    if (pid == 0) {
        alarm(600);  // kept across exec: a program stuck somewhere ends
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    return pid;
}

bool RunToEnd(const std::vector<std::string>& argv) {
    const pid_t pid = Start(argv);
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The viewable top-level windows of a process, found by the process id the
// toolkit puts on each of its windows.
struct Shown {
    Window window;
    int width, height;
};

class DisplayWatch {
public:
    DisplayWatch() : display_(XOpenDisplay(nullptr)) {
        if (display_) pidAtom_ = XInternAtom(display_, "_NET_WM_PID", False);
    }
    ~DisplayWatch() {
        if (display_) XCloseDisplay(display_);
    }
    bool Open() const { return display_ != nullptr; }

    std::vector<Shown> WindowsOf(pid_t pid) {
        std::vector<Shown> out;
        Walk(DefaultRootWindow(display_), pid, out, 0);
        return out;
    }

    // Whether the lower part of the window (where the grid's rows are) shows
    // both light cells and dark text: drawn, rather than not yet drawn.
    bool RowsDrawn(const Shown& s) {
        const int top = s.height * 2 / 5, height = s.height * 2 / 5, width = std::min(s.width, 700);
        XImage* image = XGetImage(display_, s.window, 0, top, static_cast<unsigned>(width),
                                  static_cast<unsigned>(height), AllPlanes, ZPixmap);
        if (!image) return false;
        long light = 0, dark = 0;
        for (int y = 0; y < height; y += 2) {
            for (int x = 0; x < width; x += 2) {
                const unsigned long p = XGetPixel(image, x, y);
                const unsigned luma = ((p >> 16 & 255) * 3 + (p >> 8 & 255) * 6 + (p & 255)) / 10;
                if (luma > 200) ++light;
                if (luma < 90) ++dark;
            }
        }
        XDestroyImage(image);
        return light > 2000 && dark > 300;
    }

private:
    void Walk(Window w, pid_t pid, std::vector<Shown>& out, int depth) {
        XWindowAttributes a{};
        if (depth > 0 && XGetWindowAttributes(display_, w, &a) && a.map_state == IsViewable && PidOf(w) == pid)
            out.push_back({w, a.width, a.height});
        if (depth > 1) return;
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display_, w, &root, &parent, &children, &count)) return;
        for (unsigned i = 0; i < count; ++i) Walk(children[i], pid, out, depth + 1);
        if (children) XFree(children);
    }

    long PidOf(Window w) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        long pid = -1;
        if (XGetWindowProperty(display_, w, pidAtom_, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data) ==
                Success &&
            data && items == 1 && format == 32)
            pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
        if (data) XFree(data);
        return pid;
    }

    Display* display_;
    Atom pidAtom_ = 0;
};

struct Round {
    double toPrompt = 0;       // process start to the prompt on the screen
    double returnToRows = 0;   // Return to the grid's rows on the screen
    double cpu = 0;            // the program's user + system time, typing wait included
    long peakKiB = 0;
};

// Polls every half millisecond until `done` or the time is up.
template <class F>
bool WaitFor(F&& done, double seconds = 120) {
    const auto start = Clock::now();
    while (!done()) {
        if (Seconds(start, Clock::now()) > seconds) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return true;
}

bool ProgramRound(DisplayWatch& screen, const std::string& program, double typing, Round& round) {
    const auto start = Clock::now();
    const pid_t pid = Start({program});
    bool ok = pid > 0;
    std::vector<Shown> shown;
    ok = ok && WaitFor([&] { return !(shown = screen.WindowsOf(pid)).empty(); });
    const auto prompt = Clock::now();
    round.toPrompt = Seconds(start, prompt);
    if (ok) {
        // The user types the password meanwhile.
        std::this_thread::sleep_for(std::chrono::duration<double>(typing));
        ok = RunToEnd({"xdotool", "type", "--delay", "0", "bench"});
    }
    const auto pressed = Clock::now();
    ok = ok && RunToEnd({"xdotool", "key", "Return"});
    ok = ok && WaitFor([&] {
        for (const Shown& s : screen.WindowsOf(pid))
            if (s.width >= 600 && screen.RowsDrawn(s)) return true;
        return false;
    });
    round.returnToRows = Seconds(pressed, Clock::now());
    if (pid > 0) {
        kill(pid, SIGKILL);
        int status = 0;
        rusage usage{};
        wait4(pid, &status, 0, &usage);
        round.cpu = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
        round.peakKiB = usage.ru_maxrss;
    }
    return ok;
}

double FloorRound(const std::string& bare) {
    const auto start = Clock::now();
    if (!RunToEnd({bare, "db.db"})) return -1;
    return Seconds(start, Clock::now());
}

void Print(const char* what, const std::vector<Round>& rounds, const std::vector<double>& floor) {
    std::vector<double> prompt, rows, whole, cpu, peak;
    for (const Round& r : rounds) {
        prompt.push_back(r.toPrompt);
        rows.push_back(r.returnToRows);
        whole.push_back(r.toPrompt + r.returnToRows);
        cpu.push_back(r.cpu);
        peak.push_back(static_cast<double>(r.peakKiB));
    }
    const double f = Median(floor);
    std::printf("%s: start to prompt %.0f ms, Return to rows drawn %.0f ms; whole start without the typing %.0f ms "
                "wall = %.2fx the bare loop's %.0f ms; program CPU %.0f ms (typing wait included), peak %.0f MiB\n",
                what, Median(prompt) * 1e3, Median(rows) * 1e3, Median(whole) * 1e3, Median(whole) / f, f * 1e3,
                Median(cpu) * 1e3, Median(peak) / 1024);
}

}  // namespace

int main(int argc, char** argv) {
    const int records = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const int runs = std::max(2, argc > 2 ? std::atoi(argv[2]) : 5);
    const double typing = argc > 3 ? std::atof(argv[3]) : 2.0;
    const std::string program = CR_PROGRAM_PATH;
    const std::string bare = CR_BARE_SCAN_PATH;

    DisplayWatch screen;
    if (!screen.Open()) {
        std::fprintf(stderr, "startup_bench: no X display (run it under xvfb-run)\n");
        return 1;
    }
    const auto folder = std::filesystem::temp_directory_path() / ("cr-startup-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::filesystem::current_path(folder);
    tools::CreateDatabase("db.db", text::passwordDigest("bench"), records);
    std::printf("records: %d, runs: %d (the first one cold), typing %.1f s, file %.0f MB\n", records, runs, typing,
                static_cast<double>(std::filesystem::file_size("db.db")) / 1e6);
    setenv("QT_QPA_PLATFORM", "xcb", 1);

    std::vector<Round> rounds;
    std::vector<double> floor;
    bool ok = true;
    for (int r = 0; r < runs && ok; ++r) {
        for (int half = 0; half < 2 && ok; ++half) {
            if ((half == 0) == (r % 2 == 0)) {
                Round round;
                ok = ProgramRound(screen, program, typing, round);
                if (!ok) std::fprintf(stderr, "startup_bench: the program's grid was never drawn\n");
                rounds.push_back(round);
                std::printf("round %d program: start to prompt %.0f ms, Return to rows drawn %.0f ms, CPU %.0f ms\n",
                            r + 1, round.toPrompt * 1e3, round.returnToRows * 1e3, round.cpu * 1e3);
            } else {
                const double f = FloorRound(bare);
                ok = f >= 0;
                floor.push_back(f);
                std::printf("round %d loop:    %.0f ms\n", r + 1, f * 1e3);
            }
        }
    }
    if (ok) {
        Print("cold (round 1)", {rounds.front()}, {floor.front()});
        Print("warm (median of the rest)", std::vector<Round>(rounds.begin() + 1, rounds.end()),
              std::vector<double>(floor.begin() + 1, floor.end()));
    }
    std::filesystem::current_path(std::filesystem::temp_directory_path());
    std::filesystem::remove_all(folder);
    return ok ? 0 : 1;
}
