/* Runs one alert tool under watch on an X display and reports, on one line:
 * the time from exec until the tool's first top-level window is mapped,
 * exposed and first painted by the tool, the time from a real key press
 * (XTEST) until the tool has exited, its exit status and its peak RSS.
 *
 * All times come from CLOCK_MONOTONIC in this process, and the tool is
 * forked and exec'd from here, so "exec" and every event share one clock.
 * A window belongs to the tool when the X server says its client's PID is
 * the tool's or one of its descendants' (X-Resource extension). "Painted" is the end of the first
 * burst of damage (DAMAGE extension, on the window and each of its
 * subwindows) after the window became viewable: a burst ends once no damage
 * came for kBurstGapMs. The server's background fill comes first in that
 * burst and the tool's own drawing follows it, so the burst's end is the
 * moment the tool's first frame is on the screen.
 *
 * usage: xwatch [-k keysym] [-s settle_ms] [-t timeout_ms] [-o child_stdout]
 *               [-e child_stderr] [-v] -- command [args...]
 * Output: exec_ms=0 map_ms=.. visible_ms=.. expose_ms=.. first_damage_ms=.. paint_ms=..
 *         key_ms=.. exit_ms=.. key_exit_ms=.. status=.. maxrss_kib=.. cpu_ms=..
 *         window=0x.. framed=0|1
 * Exit status: 0 when every step was seen, 1 on a timeout or failure.
 */
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

enum { kDefaultSettleMs = 500, kDefaultTimeoutMs = 20000, kMaxWatched = 1024, kBurstGapMs = 3 };

/* The tool's top-level windows and all their inferiors, each with its own
 * damage object: drawing into a subwindow does not damage its parent. */
struct watched {
    Window window;
    Window top;
    Damage damage;
};
static struct watched watched[kMaxWatched];
static int nwatched;

static void watch_tree(Display *dpy, Window w, Window top)
{
    if (nwatched >= kMaxWatched)
        return;
    long mask = SubstructureNotifyMask;
    if (w == top)
        mask |= StructureNotifyMask | ExposureMask | VisibilityChangeMask;
    XSelectInput(dpy, w, mask);
    watched[nwatched].window = w;
    watched[nwatched].top = top;
    watched[nwatched].damage = XDamageCreate(dpy, w, XDamageReportNonEmpty);
    nwatched++;
    /* Inferiors made before we selected their creation. */
    Window root, parent, *children = NULL;
    unsigned int n = 0;
    if (XQueryTree(dpy, w, &root, &parent, &children, &n)) {
        for (unsigned int i = 0; i < n; i++)
            watch_tree(dpy, children[i], top);
        if (children)
            XFree(children);
    }
}

static struct watched *find_window(Window w)
{
    for (int i = 0; i < nwatched; i++)
        if (watched[i].window == w)
            return &watched[i];
    return NULL;
}

static struct watched *find_damage(Damage d)
{
    for (int i = 0; i < nwatched; i++)
        if (watched[i].damage == d)
            return &watched[i];
    return NULL;
}


static int verbose;

static double now_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

static double t_exec;

static void trace(const char *what, unsigned long id)
{
    if (verbose)
        fprintf(stderr, "xwatch %9.3f %s 0x%lx\n", now_ms() - t_exec, what, id);
}

/* Windows vanish while we look at them; that is no error for us. */
static int ignore_errors(Display *dpy, XErrorEvent *ev)
{
    (void)dpy;
    (void)ev;
    return 0;
}

static pid_t window_pid(Display *dpy, Window w)
{
    XResClientIdSpec query = {.client = w, .mask = XRES_CLIENT_ID_PID_MASK};
    long count = 0;
    XResClientIdValue *values = NULL;
    pid_t pid = -1;
    if (XResQueryClientIds(dpy, 1, &query, &count, &values) != Success)
        return -1;
    for (long i = 0; i < count; i++) {
        if (XResGetClientIdType(&values[i]) == XRES_CLIENT_ID_PID)
            pid = XResGetClientPid(&values[i]);
    }
    XResClientIdsDestroy(count, values);
    return pid;
}

/* The tool, or a process it started (the tool may run under strace or perf). */
static int is_tool_pid(pid_t pid, pid_t tool)
{
    for (int depth = 0; pid > 1 && depth < 8; depth++) {
        if (pid == tool)
            return 1;
        char path[64], buf[512];
        snprintf(path, sizeof path, "/proc/%d/stat", (int)pid);
        FILE *f = fopen(path, "r");
        if (!f)
            return 0;
        size_t n = fread(buf, 1, sizeof buf - 1, f);
        fclose(f);
        buf[n] = 0;
        const char *close_paren = strrchr(buf, ')');
        int ppid;
        if (!close_paren || sscanf(close_paren + 1, " %*c %d", &ppid) != 1)
            return 0;
        pid = ppid;
    }
    return 0;
}

static int window_viewable(Display *dpy, Window w)
{
    XWindowAttributes attr;
    return XGetWindowAttributes(dpy, w, &attr) && attr.map_state == IsViewable;
}

static int has_focus(Display *dpy, Window w)
{
    Window focus, root, parent, *children;
    unsigned int n;
    int revert;
    XGetInputFocus(dpy, &focus, &revert);
    while (focus != None && focus != PointerRoot) {
        if (focus == w)
            return 1;
        if (!XQueryTree(dpy, focus, &root, &parent, &children, &n))
            return 0;
        if (children)
            XFree(children);
        focus = parent;
    }
    return 0;
}

static int spawn(char **argv, const char *out, const char *err)
{
    pid_t pid = fork();
    if (pid != 0)
        return pid;
    int in = open("/dev/null", O_RDONLY);
    int o = open(out ? out : "/dev/null", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = open(err ? err : "/dev/null", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || o < 0 || e < 0)
        _exit(127);
    dup2(in, 0);
    dup2(o, 1);
    dup2(e, 2);
    execvp(argv[0], argv);
    _exit(127);
}

int main(int argc, char **argv)
{
    const char *keyname = "Return";
    const char *child_out = NULL, *child_err = NULL;
    int settle_ms = kDefaultSettleMs, timeout_ms = kDefaultTimeoutMs;
    int opt;
    while ((opt = getopt(argc, argv, "+k:s:t:o:e:v")) != -1) {
        switch (opt) {
        case 'k': keyname = optarg; break;
        case 's': settle_ms = atoi(optarg); break;
        case 't': timeout_ms = atoi(optarg); break;
        case 'o': child_out = optarg; break;
        case 'e': child_err = optarg; break;
        case 'v': verbose = 1; break;
        default: return 2;
        }
    }
    if (optind >= argc) {
        fprintf(stderr, "usage: xwatch [-k keysym] [-s settle_ms] [-t timeout_ms] [-o out] [-e err] [-v] -- cmd...\n");
        return 2;
    }

    Display *dpy = XOpenDisplay(NULL);
    if (!dpy) {
        fprintf(stderr, "xwatch: cannot open display\n");
        return 1;
    }
    int damage_event, damage_error, xtest_ev, xtest_err, major, minor;
    if (!XDamageQueryExtension(dpy, &damage_event, &damage_error) ||
        !XTestQueryExtension(dpy, &xtest_ev, &xtest_err, &major, &minor) ||
        !XResQueryExtension(dpy, &xtest_ev, &xtest_err)) {
        fprintf(stderr, "xwatch: the X server lacks DAMAGE, XTEST or X-Resource\n");
        return 1;
    }
    XSetErrorHandler(ignore_errors);
    KeySym keysym = XStringToKeysym(keyname);
    KeyCode keycode = keysym == NoSymbol ? 0 : XKeysymToKeycode(dpy, keysym);
    if (!keycode) {
        fprintf(stderr, "xwatch: no key code for %s\n", keyname);
        return 1;
    }
    Window root = DefaultRootWindow(dpy);
    XSelectInput(dpy, root, SubstructureNotifyMask);
    XSync(dpy, False);

    t_exec = now_ms();
    pid_t child = spawn(argv + optind, child_out, child_err);
    if (child < 0) {
        perror("xwatch: fork");
        return 1;
    }
    int pidfd = (int)syscall(SYS_pidfd_open, child, 0);

    Window win = None;
    double t_map = -1, t_visible = -1, t_expose = -1, t_paint = -1, t_key = -1, t_exit = -1;
    /* The first burst of drawing is over once no damage came for kBurstGapMs. */
    int painted = 0, framed = 0;
    double t_first_damage = -1;
    int exited = 0, status = 0;
    struct rusage usage;
    memset(&usage, 0, sizeof usage);

    const int xfd = ConnectionNumber(dpy);
    const double deadline = t_exec + timeout_ms;
    double settle_until = -1;
    int failed = 0;

    while (!exited) {
        while (XPending(dpy)) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            if (ev.type == CreateNotify) {
                Window w = ev.xcreatewindow.window;
                struct watched *parent = find_window(ev.xcreatewindow.parent);
                if (parent && !find_window(w)) {
                    watch_tree(dpy, w, parent->top);
                } else if (ev.xcreatewindow.parent == root && !ev.xcreatewindow.override_redirect && win == None &&
                           is_tool_pid(window_pid(dpy, w), child)) {
                    trace("create", w);
                    watch_tree(dpy, w, w);
                    /* It may have been mapped before we selected its events. */
                    if (window_viewable(dpy, w)) {
                        win = w;
                        t_map = now_ms();
                        trace("viewable-late", w);
                    }
                }
            } else if (ev.type == MapNotify && win == None) {
                struct watched *top = find_window(ev.xmap.window);
                if (top && top->top == top->window) {
                    win = top->window;
                    t_map = now_ms();
                    trace("map", win);
                }
            } else if (ev.type == Expose && ev.xexpose.window == win && t_expose < 0) {
                t_expose = now_ms();
                trace("expose", win);
            } else if (ev.type == VisibilityNotify && ev.xvisibility.window == win && t_visible < 0 &&
                       ev.xvisibility.state != VisibilityFullyObscured) {
                /* The window is on the screen now. Damage queued before our
                 * round trip comes back is the server's own background
                 * painting of the window and its inferiors, not the tool's. */
                t_visible = now_ms();
                trace("visible", win);
            } else if (ev.type == damage_event + XDamageNotify) {
                XDamageNotifyEvent *dev = (XDamageNotifyEvent *)&ev;
                XDamageSubtract(dpy, dev->damage, None, None);
                struct watched *w = find_damage(dev->damage);
                if (w && w->top == win && t_visible >= 0 && !painted) {
                    t_paint = now_ms();
                    if (t_first_damage < 0)
                        t_first_damage = t_paint;
                    trace("damage", dev->drawable);
                }
            }
        }

        double now = now_ms();
        if (!painted && t_paint >= 0 && now - t_paint >= kBurstGapMs) {
            painted = 1;
            settle_until = t_paint + settle_ms;
            /* A window manager reparents the windows it frames. */
            Window r, parent = None, *children = NULL;
            unsigned int n;
            if (XQueryTree(dpy, win, &r, &parent, &children, &n) && children)
                XFree(children);
            framed = parent != None && parent != root;
            trace("painted", win);
        }
        if (painted && t_key < 0 && now >= settle_until) {
            if (!has_focus(dpy, win)) {
                trace("focus", win);
                XSetInputFocus(dpy, win, RevertToPointerRoot, CurrentTime);
                XSync(dpy, False);
            }
            XTestFakeKeyEvent(dpy, keycode, True, CurrentTime);
            t_key = now_ms();
            XFlush(dpy);
            XTestFakeKeyEvent(dpy, keycode, False, CurrentTime);
            XFlush(dpy);
            trace("key", win);
        }
        if (now > deadline) {
            failed = 1;
            kill(child, SIGKILL);
        }

        struct pollfd fds[2] = {{xfd, POLLIN, 0}, {pidfd, POLLIN, 0}};
        int wait_ms = (int)(deadline - now) + 1;
        if (!painted && t_paint >= 0) {
            wait_ms = 1;
        } else if (painted && t_key < 0) {
            int to_settle = (int)(settle_until - now) + 1;
            if (to_settle < wait_ms)
                wait_ms = to_settle;
        }
        if (wait_ms < 0)
            wait_ms = 0;
        if (XPending(dpy))
            continue;
        if (poll(fds, pidfd >= 0 ? 2 : 1, pidfd >= 0 ? wait_ms : (wait_ms < 1 ? wait_ms : 1)) < 0 && errno != EINTR)
            break;
        pid_t r = wait4(child, &status, WNOHANG, &usage);
        if (r == child) {
            t_exit = now_ms();
            exited = 1;
        }
    }

    if (t_key < 0 || !painted)
        failed = 1;
    printf("exec_ms=0 map_ms=%.3f visible_ms=%.3f expose_ms=%.3f first_damage_ms=%.3f paint_ms=%.3f key_ms=%.3f exit_ms=%.3f key_exit_ms=%.3f "
           "status=%d maxrss_kib=%ld cpu_ms=%.3f window=0x%lx framed=%d\n",
           t_map < 0 ? -1 : t_map - t_exec, t_visible < 0 ? -1 : t_visible - t_exec, t_expose < 0 ? -1 : t_expose - t_exec, t_first_damage < 0 ? -1 : t_first_damage - t_exec,
           t_paint < 0 ? -1 : t_paint - t_exec, t_key < 0 ? -1 : t_key - t_exec, t_exit - t_exec,
           t_key < 0 ? -1 : t_exit - t_key, WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status),
           usage.ru_maxrss,
           (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3,
           (unsigned long)win, framed);
    XCloseDisplay(dpy);
    return failed;
}
