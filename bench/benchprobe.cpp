// The start-up probe of the benchmarks, on an X display: launches a program, times it from launch
// to the mapping of its window and to its first painted frame, reads its peak resident memory,
// optionally measures its CPU while idle and while mouse button 1 is held on its client, then
// closes it. Prints one line of key=value figures.
// Usage: benchprobe [--map] [--cpu] [--scale N] -- PROGRAM [ARGS...]
// (N: the QT_SCALE_FACTOR that the program is given, as whole display pixels per program pixel)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The root window's colour: a window that has not presented anything yet shows it.
constexpr unsigned long kRootColour = 0x204060;
constexpr int kClientWidth = 490;
// The probed pixel, counted from the window's lower left corner: the midpoint of cell (10, 0),
// which the map paints brown or white and the bare window black.
constexpr int kProbeX = 244;
constexpr int kProbeY = 12;
// The unit's cell (0, 0): its midpoint takes the press, its bottom edge shows the highlight.
constexpr int kOriginX = 14;
constexpr int kOriginY = 12;
constexpr int kOutlineY = 0;

constexpr auto kFrameDeadline = 30s;
constexpr auto kCloseDeadline = 10s;
constexpr auto kSettle = 500ms;
constexpr auto kCpuWindow = 3s;
// The pulse is measured longer, in the nanoseconds of the process's CPU clock: a few per cent of a
// core in 3 s are only a handful of 10 ms clock ticks.
constexpr auto kPulseWindow = 10s;

struct Options {
    bool fMap = false; // the probed pixel must show the map: neither the root colour nor black
    bool fCpu = false;
    int iScale = 1; // the program's pixels are this many of the display's each way
    std::vector<char*> command;
};

struct TopWindow {
    ::Window id = 0;
    int height = 0;
};

// The launched program, which must not outlive a probe that gives up.
pid_t pidProgram = 0;

// Tells why the probe gives up, ends the launched program and exits with status 1.
[[noreturn]] void Fail(const std::string& text)
{
    std::fprintf(stderr, "benchprobe: %s\n", text.c_str());
    if (pidProgram != 0) {
        kill(pidProgram, SIGKILL);
        waitpid(pidProgram, nullptr, 0);
    }
    std::exit(1); // NOLINT(concurrency-mt-unsafe): the probe has one thread
}

// Windows may vanish between listing and asking; such errors are expected and ignored.
int IgnoreXError(Display*, XErrorEvent*)
{
    return 0;
}

std::optional<Options> ParseOptions(int argc, char** argv)
{
    Options options;
    int i = 1;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; i++) {
        if (std::strcmp(argv[i], "--map") == 0) {
            options.fMap = true;
        } else if (std::strcmp(argv[i], "--cpu") == 0) {
            options.fCpu = true;
        } else if (std::strcmp(argv[i], "--scale") == 0 && i + 1 < argc) {
            const char* pszScale = argv[++i];
            const char* pszEnd = pszScale + std::strlen(pszScale);
            const auto [ptr, ec] = std::from_chars(pszScale, pszEnd, options.iScale);
            if (ec != std::errc() || ptr != pszEnd || options.iScale < 1) {
                return std::nullopt;
            }
        } else {
            return std::nullopt;
        }
    }
    if (i + 1 >= argc) {
        return std::nullopt;
    }
    options.command.assign(argv + i + 1, argv + argc);
    options.command.push_back(nullptr);
    return options;
}

// Returns the process id in the window's _NET_WM_PID, or 0.
long WindowPid(Display* dpy, ::Window window)
{
    static const Atom atomPid = XInternAtom(dpy, "_NET_WM_PID", False);
    Atom type = None;
    int format = 0;
    unsigned long cItems = 0;
    unsigned long cAfter = 0;
    unsigned char* data = nullptr;
    long pid = 0;
    if (XGetWindowProperty(dpy, window, atomPid, 0, 1, False, XA_CARDINAL, &type, &format, &cItems,
                           &cAfter, &data) == Success &&
        data != nullptr) {
        if (format == 32 && cItems == 1) {
            pid = *reinterpret_cast<long*>(data);
        }
        XFree(data);
    }
    return pid;
}

// Returns the program's mapped top-level window of the client's width, if there is one yet.
std::optional<TopWindow> FindWindow(Display* dpy, pid_t pid, int iScale)
{
    ::Window root = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned int cChildren = 0;
    std::optional<TopWindow> found;
    if (XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &cChildren) == 0) {
        return found;
    }
    for (unsigned int i = 0; i < cChildren && !found; i++) {
        XWindowAttributes attr;
        if (XGetWindowAttributes(dpy, children[i], &attr) != 0 && attr.map_state == IsViewable &&
            attr.width == kClientWidth * iScale && WindowPid(dpy, children[i]) == pid) {
            found = TopWindow{children[i], attr.height};
        }
    }
    if (children != nullptr) {
        XFree(children);
    }
    return found;
}

// Returns the colour (0xRRGGBB) of the window's pixel x, y counted from its lower left corner,
// or nothing when it cannot be read.
std::optional<unsigned long> PixelAt(Display* dpy, const TopWindow& window, int x, int y)
{
    XImage* image = XGetImage(dpy, window.id, x, window.height - 1 - y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) {
        return std::nullopt;
    }
    const unsigned long ulPixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return ulPixel;
}

// Returns true when the probed pixel shows a presented frame: the map's cell for --map, the bare
// window's black otherwise.
bool Painted(const Options& options, unsigned long ulPixel)
{
    if (ulPixel == kRootColour) {
        return false;
    }
    return options.fMap ? ulPixel != 0 : ulPixel == 0;
}

// Returns the "VmHWM:" figure of the process in kB; ends the probe when it cannot be read.
long PeakResidentKb(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    Fail("cannot read the program's peak resident memory");
}

// Returns the process's user and system time in clock ticks; ends the probe when it cannot be
// read.
long CpuTicks(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name may hold spaces; the fields after it start behind the last ')'.
    const std::size_t iParen = text.rfind(')');
    if (iParen == std::string::npos) {
        Fail("cannot read the program's CPU time");
    }
    std::istringstream fields(text.substr(iParen + 2));
    std::string field;
    long utime = -1;
    long stime = -1;
    // After the name come state (3), ... utime (14) and stime (15).
    for (int iField = 3; iField <= 15 && fields >> field; iField++) {
        if (iField == 14) {
            utime = std::strtol(field.c_str(), nullptr, 10);
        } else if (iField == 15) {
            stime = std::strtol(field.c_str(), nullptr, 10);
        }
    }
    if (utime < 0 || stime < 0) {
        Fail("cannot read the program's CPU time");
    }
    return utime + stime;
}

// Returns the CPU time the process has used so far, all its threads together, ended ones
// included; ends the probe when it cannot be read.
Clock::duration ProcessCpuTime(pid_t pid)
{
    clockid_t clock = 0;
    timespec ts{};
    if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &ts) != 0) {
        Fail("cannot read the program's CPU clock");
    }
    return std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(ts.tv_sec) +
                                                       std::chrono::nanoseconds(ts.tv_nsec));
}

// Runs a command to its end; returns its exit status, or -1 when it did not run.
int Run(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        return -1;
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

// Returns the duration in milliseconds.
double Milliseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Asks the window to close as the desktop's close button does.
void RequestClose(Display* dpy, const TopWindow& window)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window.id;
    event.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, window.id, False, NoEventMask, &event);
    XFlush(dpy);
}

// Waits for the child to end; returns its exit status, or -1 when it had to be killed.
int AwaitExit(pid_t pid)
{
    const Clock::time_point tEnd = Clock::now() + kCloseDeadline;
    int status = 0;
    while (Clock::now() < tEnd) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        std::this_thread::sleep_for(5ms);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

// Holds mouse button 1 on the unit's cell for the pulse window and samples the origin's outline;
// prints the CPU time used and the number of outline colours seen.
void MeasurePulse(Display* dpy, const TopWindow& window, pid_t pid, int iScale)
{
    const std::string sWindow = std::to_string(window.id);
    if (Run({"xdotool", "mousemove", "--window", sWindow, std::to_string(kOriginX * iScale),
             std::to_string(window.height - 1 - kOriginY * iScale), "mousedown", "1"}) != 0) {
        Fail("xdotool could not press the mouse button");
    }
    const Clock::duration cpu0 = ProcessCpuTime(pid);
    const Clock::time_point t0 = Clock::now();
    std::set<unsigned long> colours;
    while (Clock::now() - t0 < kPulseWindow) {
        if (std::optional<unsigned long> ulPixel =
                PixelAt(dpy, window, kOriginX * iScale, kOutlineY * iScale)) {
            colours.insert(*ulPixel);
        }
        std::this_thread::sleep_for(20ms);
    }
    const Clock::duration cpu1 = ProcessCpuTime(pid);
    const double dSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
    Run({"xdotool", "mouseup", "1"});
    std::printf(" pulse_cpu_ms=%.2f pulse_seconds=%.3f pulse_colours=%zu",
                Milliseconds(cpu1 - cpu0), dSeconds, colours.size());
}

} // namespace

int main(int argc, char** argv)
{
    const std::optional<Options> options = ParseOptions(argc, argv);
    if (!options) {
        std::fprintf(stderr,
                     "usage: benchprobe [--map] [--cpu] [--scale N] -- PROGRAM [ARGS...]\n");
        return 2;
    }
    Display* dpy = XOpenDisplay(nullptr);
    if (dpy == nullptr) {
        Fail("cannot open the display");
    }
    XSetErrorHandler(IgnoreXError);
    XSetWindowBackground(dpy, DefaultRootWindow(dpy), kRootColour);
    XClearWindow(dpy, DefaultRootWindow(dpy));
    XSync(dpy, False);

    const Clock::time_point tLaunch = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, options->command[0], nullptr, nullptr, options->command.data(),
                     environ) != 0) {
        Fail(std::string("cannot start ") + options->command[0]);
    }
    pidProgram = pid;

    std::optional<TopWindow> window;
    std::optional<Clock::time_point> tMapped;
    while (true) {
        if (Clock::now() - tLaunch > kFrameDeadline) {
            Fail("no painted frame within the deadline");
        }
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            pidProgram = 0;
            Fail("the program ended before its first frame");
        }
        window = FindWindow(dpy, pid, options->iScale);
        if (window) {
            if (!tMapped) {
                tMapped = Clock::now();
            }
            std::optional<unsigned long> ulPixel =
                PixelAt(dpy, *window, kProbeX * options->iScale, kProbeY * options->iScale);
            if (ulPixel && Painted(*options, *ulPixel)) {
                break;
            }
        }
        std::this_thread::sleep_for(1ms);
    }
    const double dStartupMs = Milliseconds(Clock::now() - tLaunch);
    std::printf("startup_ms=%.1f mapped_ms=%.1f vmhwm_kb=%ld", dStartupMs,
                Milliseconds(*tMapped - tLaunch), PeakResidentKb(pid));

    if (options->fCpu) {
        std::this_thread::sleep_for(kSettle);
        const long lTicks0 = CpuTicks(pid);
        std::this_thread::sleep_for(kCpuWindow);
        std::printf(" idle_ticks=%ld", CpuTicks(pid) - lTicks0);
        MeasurePulse(dpy, *window, pid, options->iScale);
    }

    RequestClose(dpy, *window);
    const int iExit = AwaitExit(pid);
    pidProgram = 0;
    std::printf(" exit=%d\n", iExit);
    XCloseDisplay(dpy);
    return iExit == 0 ? 0 : 1;
}
