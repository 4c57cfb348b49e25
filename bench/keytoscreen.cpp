// Key to screen: how long from an XTEST key press until the X server reports the damage of the
// frame a program drew for it. Usage:
//   corvalen_key_to_screen --window=ID [--keys=N] [--key=x] [--quiet-ms=40] [--timeout-ms=5000]
// Prints one line of JSON: every sample in milliseconds, their median and p99, and how many
// keys drew nothing within the timeout; after three such keys in a row it stops, and "keys"
// says how many were sent.
//
// A press is sent only once the window has drawn nothing for quiet-ms, so the frame the
// program is drawing for something else (the caret's blink, a clock) is never taken for the
// key's. A blink or a tick can still come due in the short span between the press and the
// program reading it; the rate of such frames while idle is measured first and reported, so
// the chance that a sample was cut short by one is known (rate × median, under 1 % here).
// After each timed press the key is released and the typed character taken out with
// BackSpace, both untimed, each waited for until quiet again.

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <poll.h>
#include <time.h>

namespace {

long long monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// A child window may go between listing it and watching it: an error of that kind is noted,
// not fatal.
int xErrors = 0;
int countError(Display *, XErrorEvent *)
{
    ++xErrors;
    return 0;
}

struct Damages {
    Display *display = nullptr;
    int eventBase = 0;
    std::vector<Damage> objects;

    // Every window of the program's tree: a toolkit may draw into a child window of its own.
    void watch(Window window)
    {
        objects.push_back(XDamageCreate(display, window, XDamageReportNonEmpty));
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display, window, &root, &parent, &children, &count)) {
            for (unsigned i = 0; i < count; ++i)
                watch(children[i]);
            if (children)
                XFree(children);
        }
    }

    // Empties every damage region, so the next drawing reports again; the events of drawing
    // before this are read and dropped.
    void clear()
    {
        for (const Damage damage : objects)
            XDamageSubtract(display, damage, None, None);
        XSync(display, False);
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
        }
    }

    // Waits for a damage report until deadline (monotonic ns); the time it was read, or 0.
    long long waitDamage(long long deadline)
    {
        for (;;) {
            while (XPending(display)) {
                XEvent event;
                XNextEvent(display, &event);
                if (event.type == eventBase + XDamageNotify) {
                    const long long at = monotonicNs();
                    const auto *notify = reinterpret_cast<XDamageNotifyEvent *>(&event);
                    XDamageSubtract(display, notify->damage, None, None);
                    XFlush(display);
                    return at;
                }
            }
            const long long left = deadline - monotonicNs();
            if (left <= 0)
                return 0;
            pollfd fd{ConnectionNumber(display), POLLIN, 0};
            const int timeout = static_cast<int>(std::max(1LL, left / 1000000));
            if (poll(&fd, 1, timeout) < 0 && errno != EINTR)
                return 0;
        }
    }

    // Waits until nothing has been drawn for quietNs, at most until deadline.
    bool waitQuiet(long long quietNs, long long deadline)
    {
        for (;;) {
            const long long until = std::min(deadline, monotonicNs() + quietNs);
            if (!waitDamage(until))
                return monotonicNs() < deadline || until < deadline;
            if (monotonicNs() >= deadline)
                return false;
        }
    }
};

void tap(Display *display, KeyCode code, bool press)
{
    XTestFakeKeyEvent(display, code, press ? True : False, CurrentTime);
    XFlush(display);
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double quantile(std::vector<double> values, double q)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // Nearest rank: the p99 of 200 samples is the second largest.
    const auto rank = static_cast<size_t>(std::ceil(q * static_cast<double>(values.size())));
    return values[std::clamp<size_t>(rank, 1, values.size()) - 1];
}

const char *option(int argc, char **argv, const char *name, const char *fallback)
{
    const size_t length = std::strlen(name);
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], name, length) == 0 && argv[i][length] == '=')
            return argv[i] + length + 1;
    return fallback;
}

} // namespace

int main(int argc, char **argv)
{
    const Window window = std::strtoul(option(argc, argv, "--window", "0"), nullptr, 0);
    const int keys = std::atoi(option(argc, argv, "--keys", "200"));
    const long long quietNs = std::atoll(option(argc, argv, "--quiet-ms", "40")) * 1000000LL;
    const long long timeoutNs = std::atoll(option(argc, argv, "--timeout-ms", "5000")) * 1000000LL;
    const char *keyName = option(argc, argv, "--key", "x");
    Display *display = XOpenDisplay(nullptr);
    if (!display || !window) {
        std::fprintf(stderr, "key_to_screen: %s\n", display ? "no --window" : "no X display");
        return 2;
    }
    int eventBase = 0, errorBase = 0, testEvents = 0, testErrors = 0, major = 0, minor = 0;
    if (!XDamageQueryExtension(display, &eventBase, &errorBase) ||
        !XTestQueryExtension(display, &testEvents, &testErrors, &major, &minor)) {
        std::fprintf(stderr, "key_to_screen: no DAMAGE or XTEST on this server\n");
        return 2;
    }
    const KeyCode typed = XKeysymToKeycode(display, XStringToKeysym(keyName));
    const KeyCode backspace = XKeysymToKeycode(display, XK_BackSpace);
    if (!typed || !backspace) {
        std::fprintf(stderr, "key_to_screen: no key code for %s\n", keyName);
        return 2;
    }
    XSetErrorHandler(countError);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) {
        std::fprintf(stderr, "key_to_screen: no window 0x%lx\n", window);
        return 2;
    }
    Damages damages{display, eventBase, {}};
    damages.watch(window);
    damages.clear();

    // What the window draws on its own while idle: its blink and clock frames per second.
    const long long idleNs = 3'000'000'000LL;
    int idleFrames = 0;
    const long long idleStart = monotonicNs();
    while (damages.waitDamage(idleStart + idleNs))
        ++idleFrames;

    std::vector<double> samples;
    int missed = 0;
    int missedInARow = 0;
    int tried = 0;
    // A program that draws nothing for several keys in a row is not waited for any longer.
    for (int i = 0; i < keys && missedInARow < 3; ++i, ++tried) {
        damages.waitQuiet(quietNs, monotonicNs() + timeoutNs);
        damages.clear();
        const long long sent = monotonicNs();
        tap(display, typed, true);
        const long long drawn = damages.waitDamage(sent + timeoutNs);
        tap(display, typed, false);
        if (drawn) {
            samples.push_back(static_cast<double>(drawn - sent) / 1e6);
            missedInARow = 0;
        } else {
            ++missed;
            ++missedInARow;
        }
        damages.waitQuiet(quietNs, monotonicNs() + timeoutNs);
        tap(display, backspace, true);
        tap(display, backspace, false);
        damages.waitDamage(monotonicNs() + timeoutNs);
    }
    damages.waitQuiet(quietNs, monotonicNs() + timeoutNs);

    std::string list;
    for (const double sample : samples) {
        char number[32];
        std::snprintf(number, sizeof number, "%s%.4f", list.empty() ? "" : ",", sample);
        list += number;
    }
    std::printf("{\"keys\":%d,\"missed\":%d,\"median_ms\":%.4f,\"p99_ms\":%.4f,\"max_ms\":%.4f,"
                "\"idle_frames_per_s\":%.3f,\"quiet_ms\":%lld,\"samples_ms\":[%s]}\n",
                tried, missed, median(samples), quantile(samples, 0.99), quantile(samples, 1.0),
                idleFrames / (static_cast<double>(idleNs) / 1e9), quietNs / 1000000, list.c_str());
    XCloseDisplay(display);
    return missed == tried ? 1 : 0;
}
