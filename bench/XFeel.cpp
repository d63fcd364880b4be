// SPDX-License-Identifier: GPL-3.0-or-later
// What a user feels through a real X server: the program itself started on the bench's files, its keys
// and clicks sent through XTest, each timed from the moment it is sent to the last change of the list's
// pixels on the screen. The server's damage events say when the program drew; the pixels read back
// after each say whether the list changed. Run under bench/xfeel, which starts the X server and a
// window manager: tovask_xfeel PROGRAM FOLDER; prints a line per action, as tovask_bench --feel does.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

Display* dpy = nullptr;
Window root = 0;
int damageEvents = 0;
pid_t program = 0;

double millis(Clock::time_point from, Clock::time_point to = Clock::now()) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// The screen as it is now, when XFEEL_SHOTS names a folder for the one who looks into a run.
void shot(const char* name) {
    if (const char* folder = std::getenv("XFEEL_SHOTS")) {
        const std::string command = "import -window root " + std::string(folder) + "/" + name + ".png";
        (void)!std::system(command.c_str());
    }
}

[[noreturn]] void fail(const char* why) {
    std::fprintf(stderr, "xfeel: %s\n", why);
    shot("failed");
    if (program > 0) {
        kill(program, SIGTERM);
    }
    std::exit(1);
}

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool empty() const { return w <= 0 || h <= 0; }
};

// The window whose title is name, searched through the window manager's frames.
Window findNamed(Window window, const std::string& name) {
    char* title = nullptr;
    if (XFetchName(dpy, window, &title) && title) {
        const bool found = name == title;
        XFree(title);
        if (found) {
            return window;
        }
    }
    Window rootReturn = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(dpy, window, &rootReturn, &parent, &children, &count)) {
        return 0;
    }
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        found = findNamed(children[i], name);
    }
    if (children) {
        XFree(children);
    }
    return found;
}

Window waitNamed(const std::string& name, double seconds) {
    const auto start = Clock::now();
    while (millis(start) < seconds * 1000) {
        if (Window w = findNamed(root, name)) {
            return w;
        }
        usleep(20'000);
    }
    fail(("no window \"" + name + "\"").c_str());
}

Rect onScreen(Window window) {
    XWindowAttributes attributes;
    XGetWindowAttributes(dpy, window, &attributes);
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(dpy, window, root, 0, 0, &x, &y, &child);
    return {x, y, attributes.width, attributes.height};
}

// What the screen shows in a rectangle, read through shared memory.
class Grab {
public:
    explicit Grab(Rect area) : m_area(area) {
        const int screen = DefaultScreen(dpy);
        m_image = XShmCreateImage(dpy, DefaultVisual(dpy, screen), DefaultDepth(dpy, screen), ZPixmap, nullptr, &m_shm,
                                  area.w, area.h);
        m_shm.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(m_image->bytes_per_line) * area.h, IPC_CREAT | 0600);
        m_shm.shmaddr = m_image->data = static_cast<char*>(shmat(m_shm.shmid, nullptr, 0));
        m_shm.readOnly = False;
        XShmAttach(dpy, &m_shm);
        XSync(dpy, False);
        shmctl(m_shm.shmid, IPC_RMID, nullptr);
    }
    ~Grab() {
        XShmDetach(dpy, &m_shm);
        XDestroyImage(m_image);
        shmdt(m_shm.shmaddr);
    }
    Grab(const Grab&) = delete;
    Grab& operator=(const Grab&) = delete;

    std::vector<char> take() {
        XShmGetImage(dpy, root, m_image, m_area.x, m_area.y, AllPlanes);
        return {m_image->data, m_image->data + static_cast<std::size_t>(m_image->bytes_per_line) * m_area.h};
    }
    // The part of the area where two pictures of it differ, on the screen.
    Rect changed(const std::vector<char>& a, const std::vector<char>& b) const {
        const int stride = m_image->bytes_per_line, pixel = m_image->bits_per_pixel / 8;
        int left = m_area.w, right = -1, top = m_area.h, bottom = -1;
        for (int y = 0; y < m_area.h; ++y) {
            const char* ra = a.data() + static_cast<std::size_t>(y) * stride;
            const char* rb = b.data() + static_cast<std::size_t>(y) * stride;
            if (std::memcmp(ra, rb, static_cast<std::size_t>(m_area.w) * pixel) == 0) {
                continue;
            }
            top = std::min(top, y);
            bottom = y;
            for (int x = 0; x < m_area.w; ++x) {
                if (std::memcmp(ra + x * pixel, rb + x * pixel, pixel) != 0) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
            }
        }
        if (bottom < 0) {
            return {};
        }
        return {m_area.x + left, m_area.y + top, right - left + 1, bottom - top + 1};
    }

private:
    Rect m_area;
    XImage* m_image = nullptr;
    XShmSegmentInfo m_shm{};
};

// Whether the program drew within the time given; the damage events so far are taken.
bool drewWithin(double ms) {
    const auto start = Clock::now();
    bool drew = false;
    for (;;) {
        while (XPending(dpy)) {
            XEvent event;
            XNextEvent(dpy, &event);
            drew = drew || event.type == damageEvents + XDamageNotify;
        }
        if (drew) {
            return true;
        }
        const double left = ms - millis(start);
        if (left <= 0) {
            return false;
        }
        pollfd fd{ConnectionNumber(dpy), POLLIN, 0};
        poll(&fd, 1, std::max(1, static_cast<int>(left)));
    }
}

// Until the program has not drawn for a while.
void settle(double quietMs = 150) {
    XSync(dpy, False);
    const auto start = Clock::now();
    while (drewWithin(quietMs) && millis(start) < 10'000) {
    }
}

void sendKey(KeySym sym, bool press) {
    const KeyCode code = XKeysymToKeycode(dpy, sym);
    if (!code) {
        fail("a key the keyboard has not");
    }
    XTestFakeKeyEvent(dpy, code, press, CurrentTime);
}

void key(KeySym sym, KeySym modifier = NoSymbol) {
    if (modifier != NoSymbol) {
        sendKey(modifier, true);
    }
    sendKey(sym, true);
    sendKey(sym, false);
    if (modifier != NoSymbol) {
        sendKey(modifier, false);
    }
    XFlush(dpy);
}

void type(const std::string& text) {
    for (char c : text) {
        const char name[2] = {static_cast<char>(std::tolower(static_cast<unsigned char>(c))), 0};
        key(XStringToKeysym(name), std::isupper(static_cast<unsigned char>(c)) ? XK_Shift_L : NoSymbol);
        settle(30);
    }
}

void moveTo(int x, int y) {
    XTestFakeMotionEvent(dpy, DefaultScreen(dpy), x, y, CurrentTime);
}

void button(bool press) {
    XTestFakeButtonEvent(dpy, 1, press, CurrentTime);
}

void click(int x, int y, int times = 1) {
    moveTo(x, y);
    for (int i = 0; i < times; ++i) {
        button(true);
        button(false);
    }
    XFlush(dpy);
}

// The milliseconds from an action sent to the last change of the list's pixels, the program having
// drawn nothing more for a while after it; nothing when the list did not change.
std::optional<double> timed(Grab& grab, const std::function<void()>& act) {
    settle();
    std::vector<char> shown = grab.take();
    const auto start = Clock::now();
    act();
    std::optional<double> last;
    auto lastDrawn = start;
    while (millis(lastDrawn) < 300 && millis(start) < 5'000) {
        if (!drewWithin(10)) {
            continue;
        }
        const auto drawn = Clock::now();
        lastDrawn = drawn;
        std::vector<char> now = grab.take();
        if (now != shown) {
            last = millis(start, drawn);
            shown = std::move(now);
        }
    }
    return last;
}

struct Timing {
    double median = 0, min = 0;
};

Timing ofSamples(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    const std::size_t n = samples.size();
    if (!n) {
        return {};
    }
    return {n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2, samples.front()};
}

// Samples per action; XFEEL_SAMPLES sets fewer for a quick look.
const int kSamples = std::getenv("XFEEL_SAMPLES") ? std::max(1, std::atoi(std::getenv("XFEEL_SAMPLES"))) : 15;

// Only the actions whose row holds every word of XFEEL_ONLY, when it is set ("tab maximised"), for a look at a few.
bool wanted(const std::string& row) {
    const char* only = std::getenv("XFEEL_ONLY");
    std::string words = only ? only : "";
    for (std::size_t at = 0; at < words.size();) {
        const std::size_t end = std::min(words.find(' ', at), words.size());
        if (end > at && row.find(words.substr(at, end - at)) == std::string::npos) {
            return false;
        }
        at = end + 1;
    }
    return true;
}

void report(const std::string& row, const std::vector<double>& samples) {
    const Timing timing = ofSamples(samples);
    std::printf("%s\t%.3f\t%.3f\tgoal\n", row.c_str(), timing.median, timing.min);
    std::fflush(stdout);
}

// The log browse as the screen shows it: where its rows lie, and the places around them a user
// clicks, found from the rows' own pixels.
struct Browse {
    Window frame;
    Rect rows; // what changes in the rows from page to page
    Rect list; // the rows whole, with the vertical scroll bar at the right
    std::string where;
    int first; // the new entries count from it

    // A click on a row gives the list the keys; the next one on another row, lest the two make a
    // double click, which opens the form.
    void focusList() const {
        static bool second = false;
        second = !second;
        click(list.x + 20, list.y + (second ? 22 : 4));
        settle();
        key(XK_Home);
        settle();
    }
};

// The rows are what Page Down changes in the frame; what End changes has the scroll bar's thumb too,
// at its right.
void findRows(Browse& b) {
    settle(300);
    Grab whole(onScreen(b.frame));
    const std::vector<char> top = whole.take();
    key(XK_Next);
    settle(300);
    b.rows = whole.changed(top, whole.take());
    key(XK_End);
    settle(300);
    b.list = whole.changed(top, whole.take());
    key(XK_Home);
    settle(300);
    if (std::getenv("XFEEL_SHOTS")) {
        std::fprintf(stderr, "rows %d,%d %dx%d, list %d,%d %dx%d\n", b.rows.x, b.rows.y, b.rows.w, b.rows.h, b.list.x,
                     b.list.y, b.list.w, b.list.h);
    }
    if (b.rows.empty() || b.list.empty()) {
        fail("Page Down and End do not show the list and its scroll bar");
    }
}

void keys(const Browse& b, Grab& grab) {
    const struct {
        const char* name;
        KeySym sym;
        bool fromTop;
    } actions[] = {
        {"key Down within the page", XK_Down, true},
        {"key Page Down", XK_Next, false},
        {"key End", XK_End, true},
    };
    for (const auto& action : actions) {
        if (!wanted(action.name + b.where)) {
            continue;
        }
        std::vector<double> samples;
        for (int i = 0; i < kSamples; ++i) {
            if (action.fromTop || i % 8 == 0) {
                key(XK_Home);
            }
            if (auto ms = timed(grab, [&] { key(action.sym); })) {
                samples.push_back(*ms);
            }
        }
        report(std::string(action.name) + b.where, samples);
    }
}

// The thumb pressed at the top of its track and let go halfway down.
void thumb(const Browse& b, Grab& grab) {
    // The vertical scroll bar lies right of the rows; its thumb at the top below the arrow.
    const int x = b.list.x + b.list.w - 5;
    if (!wanted("thumb dragged to the middle" + b.where)) {
        return;
    }
    std::vector<double> samples;
    for (int i = 0; i < kSamples; ++i) {
        key(XK_Home);
        settle();
        moveTo(x, b.rows.y + 6);
        button(true);
        XFlush(dpy);
        settle();
        moveTo(x, b.rows.y + b.rows.h / 2);
        XFlush(dpy);
        settle();
        if (auto ms = timed(grab, [&] {
                button(false);
                XFlush(dpy);
            })) {
            samples.push_back(*ms);
        }
    }
    report("thumb dragged to the middle" + b.where, samples);
    b.focusList();
}

// A requisition typed in the list goes to the locator entry; Tab finds it.
void locator(const Browse& b, Grab& grab) {
    if (!wanted("locator typed, Tab" + b.where)) {
        return;
    }
    std::vector<double> samples;
    for (int i = 0; i < kSamples; ++i) {
        b.focusList();
        type("R0" + std::to_string(10 + b.first + i));
        if (auto ms = timed(grab, [&] { key(XK_Tab); })) {
            samples.push_back(*ms);
        }
    }
    report("locator typed, Tab" + b.where, samples);
    b.focusList();
}

// The second tab clicked, and the first again before the next.
void tabs(const Browse& b, Grab& grab) {
    // The tabs stand above the list's heading: the first at its left, the second beside it.
    const int y = b.list.y - 27, first = b.list.x + 43, second = b.list.x + 131;
    if (!wanted("tab changed" + b.where)) {
        return;
    }
    std::vector<double> samples;
    for (int i = 0; i < kSamples; ++i) {
        click(first, y);
        settle();
        if (auto ms = timed(grab, [&] { click(second, y); })) {
            samples.push_back(*ms);
        }
    }
    click(first, y);
    settle();
    report("tab changed" + b.where, samples);
    b.focusList();
}

// A new entry through the log form: Enter on the form to the browse showing it.
void formOk(const Browse& b, Grab& grab) {
    if (!wanted("log form OK to the new entry shown" + b.where)) {
        return;
    }
    std::vector<double> samples;
    for (int i = 0; i < std::min(10, kSamples); ++i) {
        b.focusList();
        key(XK_Insert);
        waitNamed("Adding a LOG Record", 10);
        settle(300);
        type("BENCH" + std::to_string(b.first + i));
        key(XK_Tab);
        type("7");
        key(XK_Tab);
        settle();
        if (auto ms = timed(grab, [&] { key(XK_Return); })) {
            samples.push_back(*ms);
        }
    }
    report("log form OK to the new entry shown" + b.where, samples);
}

void actions(Browse& b) {
    findRows(b);
    Grab grab(b.list);
    b.focusList();
    keys(b, grab);
    thumb(b, grab);
    locator(b, grab);
    tabs(b, grab);
    formOk(b, grab);
}

// The frame maximised by the window manager, then the browse in it by a double click on its title.
void maximise(Browse& b) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = b.frame;
    event.xclient.message_type = XInternAtom(dpy, "_NET_WM_STATE", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 1; // add
    event.xclient.data.l[1] = static_cast<long>(XInternAtom(dpy, "_NET_WM_STATE_MAXIMIZED_VERT", False));
    event.xclient.data.l[2] = static_cast<long>(XInternAtom(dpy, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
    XSendEvent(dpy, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(dpy);
    settle(500);
    findRows(b);
    // The browse's title bar lies above its tabs.
    shot("frame-maximised");
    click(b.list.x + b.list.w / 2, b.list.y - 59, 2);
    settle(500);
    shot("browse-maximised");
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fail("usage: tovask_xfeel PROGRAM FOLDER");
    }
    dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        fail("no X display");
    }
    root = DefaultRootWindow(dpy);
    int base = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(dpy, &base, &error, &major, &minor) || !XShmQueryExtension(dpy) ||
        !XDamageQueryExtension(dpy, &damageEvents, &error)) {
        fail("the X server lacks XTest, shared memory or damage");
    }
    program = fork();
    if (program == 0) {
        if (chdir(argv[2]) != 0) {
            _exit(127);
        }
        execl(argv[1], argv[1], static_cast<char*>(nullptr));
        _exit(127);
    }
    Browse b{waitNamed("Tovask Tracking Program", 30), {}, {}, ", as designed", 0};
    XDamageCreate(dpy, b.frame, XDamageReportRawRectangles);
    settle(1000);
    // The welcome goes at a click; then the log browse from the menu.
    const Rect frame = onScreen(b.frame);
    click(frame.x + frame.w / 2, frame.y + frame.h / 2);
    settle(500);
    key(XK_b, XK_Alt_L);
    settle();
    key(XK_Down);
    settle();
    key(XK_Return);
    settle(1000);
    shot("browse");
    actions(b);
    maximise(b);
    b.where = ", maximised in full HD";
    b.first = 100;
    actions(b);
    kill(program, SIGTERM);
    int status = 0;
    waitpid(program, &status, 0);
    XCloseDisplay(dpy);
    return 0;
}
