/* Runs one alert tool under watch on an X display and reports, on one line:
 * the time from exec until the tool's first top-level window is shown and
 * first painted by the tool, the time from a real key press (XTEST) until
 * the tool has exited, its exit status and its peak RSS.
 *
 * All times come from CLOCK_MONOTONIC in this process, and the tool is
 * forked and exec'd from here, so "exec" and every event share one clock.
 *
 * Until the first paint is over this process makes no request at all: it
 * only reads the events of the root window it asked for before the exec
 * (SubstructureNotify, and a DAMAGE object on the root, which reports
 * drawing into every window on the screen). A request of its own while the
 * tool starts would be served by the same X server the tool is waiting on,
 * and would be measured as the tool's time. The tool's window is the first
 * top-level window that a window manager reparents (or, without one, that
 * is mapped); its area on the screen follows from the frame's geometry and
 * the reparenting offset. "Painted" is the end of the first burst of damage
 * inside that area once the frame is mapped: a burst ends once no damage
 * came for kBurstGapMs. Only then is the window checked: its client's PID
 * (X-Resource) must be the tool's or a descendant's, and it must be framed.
 *
 * usage: xwatch [-k keysym] [-s settle_ms] [-t timeout_ms] [-o child_stdout]
 *               [-e child_stderr] [-v] -- command [args...]
 * Output: exec_ms=0 map_ms=.. first_damage_ms=.. paint_ms=..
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

enum {
    kDefaultSettleMs = 500,
    kDefaultTimeoutMs = 20000,
    kMaxWindows = 1024,
    kBurstGapMs = 3
};

/* What the root window's events tell of its children: their geometry, and
 * for a window that a window manager took into a frame, the frame and the
 * window's place in it. */
struct child {
    Window window;
    int x, y, width, height, border;
    int mapped;
    Window frame;    /* for a client: the frame it was reparented into */
    double t_mapped; /* for a frame or an unframed window */
};
static struct child children[kMaxWindows];
static int nchildren;

static struct child* find_child(Window w)
{
    for (int i = 0; i < nchildren; i++)
        if (children[i].window == w)
            return &children[i];
    return NULL;
}

static int is_frame(Window w)
{
    for (int i = 0; i < nchildren; i++)
        if (children[i].frame == w)
            return 1;
    return 0;
}

/* Where the client's own pixels are on the screen. A window manager moves
 * the client inside its frame after reparenting it, out of the root
 * window's sight; the frame's margins are taken as even on the left, the
 * right and the bottom, and the rest of its height as the title bar. */
struct area {
    int x, y, width, height;
};

static struct area client_area(const struct child* c)
{
    const struct child* frame = c->frame ? find_child(c->frame) : NULL;
    if (!frame)
        return (struct area){c->x + c->border, c->y + c->border, c->width, c->height};
    const int side = (frame->width - c->width) / 2;
    const int top = frame->height - c->height - side;
    return (struct area){frame->x + frame->border + side, frame->y + frame->border + top, c->width, c->height};
}

static struct child* add_child(Window w)
{
    struct child* c = find_child(w);
    if (c || nchildren >= kMaxWindows)
        return c;
    c = &children[nchildren++];
    memset(c, 0, sizeof *c);
    c->window = w;
    c->t_mapped = -1;
    return c;
}

static int verbose;

static double now_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

static double t_exec;

static void trace(const char* what, unsigned long id)
{
    if (verbose)
        fprintf(stderr, "xwatch %9.3f %s 0x%lx\n", now_ms() - t_exec, what, id);
}

/* Windows vanish while we look at them; that is no error for us. */
static int ignore_errors(Display* dpy, XErrorEvent* ev)
{
    (void)dpy;
    (void)ev;
    return 0;
}

static pid_t window_pid(Display* dpy, Window w)
{
    XResClientIdSpec query = {.client = w, .mask = XRES_CLIENT_ID_PID_MASK};
    long count = 0;
    XResClientIdValue* values = NULL;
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
        FILE* f = fopen(path, "r");
        if (!f)
            return 0;
        size_t n = fread(buf, 1, sizeof buf - 1, f);
        fclose(f);
        buf[n] = 0;
        const char* close_paren = strrchr(buf, ')');
        int ppid;
        if (!close_paren || sscanf(close_paren + 1, " %*c %d", &ppid) != 1)
            return 0;
        pid = ppid;
    }
    return 0;
}

static int has_focus(Display* dpy, Window w)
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

static int spawn(char** argv, const char* out, const char* err)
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

int main(int argc, char** argv)
{
    const char* keyname = "Return";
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

    Display* dpy = XOpenDisplay(NULL);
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
    XDamageCreate(dpy, root, XDamageReportRawRectangles);
    XSync(dpy, False);

    t_exec = now_ms();
    pid_t child = spawn(argv + optind, child_out, child_err);
    if (child < 0) {
        perror("xwatch: fork");
        return 1;
    }
    int pidfd = (int)syscall(SYS_pidfd_open, child, 0);

    /* The tool's window and where it shows on the root window. */
    struct child* win = NULL;
    double t_map = -1, t_paint = -1, t_key = -1, t_exit = -1;
    int painted = 0, framed = 0, mine = 0;
    double t_first_damage = -1;
    int exited = 0, status = 0;
    struct rusage usage;
    memset(&usage, 0, sizeof usage);

    const int xfd = ConnectionNumber(dpy);
    const double deadline = t_exec + timeout_ms;
    double settle_until = -1;
    int failed = 0;

    while (!exited) {
        /* XPending reads what the server sent; it sends nothing itself. */
        while (XPending(dpy)) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            const double t = now_ms();
            if (ev.type == CreateNotify && ev.xcreatewindow.parent == root && !ev.xcreatewindow.override_redirect) {
                struct child* c = add_child(ev.xcreatewindow.window);
                if (c) {
                    c->x = ev.xcreatewindow.x;
                    c->y = ev.xcreatewindow.y;
                    c->width = ev.xcreatewindow.width;
                    c->height = ev.xcreatewindow.height;
                    c->border = ev.xcreatewindow.border_width;
                    trace("create", c->window);
                }
            } else if (ev.type == ConfigureNotify) {
                struct child* c = find_child(ev.xconfigure.window);
                if (c && ev.xconfigure.event == root) {
                    c->x = ev.xconfigure.x;
                    c->y = ev.xconfigure.y;
                    c->width = ev.xconfigure.width;
                    c->height = ev.xconfigure.height;
                    c->border = ev.xconfigure.border_width;
                }
            } else if (ev.type == ReparentNotify) {
                struct child* c = find_child(ev.xreparent.window);
                if (c) {
                    c->frame = ev.xreparent.parent == root ? None : ev.xreparent.parent;
                    trace("reparent", c->window);
                }
            } else if (ev.type == MapNotify || ev.type == UnmapNotify) {
                struct child* c = find_child(ev.type == MapNotify ? ev.xmap.window : ev.xunmap.window);
                if (c) {
                    c->mapped = ev.type == MapNotify;
                    if (c->mapped && c->t_mapped < 0)
                        c->t_mapped = t;
                    trace(c->mapped ? "map" : "unmap", c->window);
                }
            } else if (ev.type == damage_event + XDamageNotify && win && !painted) {
                const XDamageNotifyEvent* dev = (const XDamageNotifyEvent*)&ev;
                if (verbose)
                    fprintf(stderr, "xwatch %9.3f damage-area %d,%d %dx%d\n", t - t_exec, dev->area.x, dev->area.y,
                            dev->area.width, dev->area.height);
                struct area a = client_area(win);
                if (dev->area.x < a.x + a.width && a.x < dev->area.x + dev->area.width &&
                    dev->area.y < a.y + a.height && a.y < dev->area.y + dev->area.height) {
                    t_paint = t;
                    if (t_first_damage < 0)
                        t_first_damage = t;
                    trace("damage", win->window);
                }
            }
            /* The tool's window: the first one that shows, in a frame or on its own. */
            for (int i = 0; !win && i < nchildren; i++) {
                struct child* c = &children[i];
                const struct child* shown = c->frame ? find_child(c->frame) : is_frame(c->window) ? NULL : c;
                if (shown && shown->mapped) {
                    win = c;
                    t_map = shown->t_mapped;
                    trace("shown", c->window);
                    if (verbose) {
                        struct area a = client_area(c);
                        fprintf(stderr, "xwatch client %d,%d %dx%d\n", a.x, a.y, a.width, a.height);
                    }
                }
            }
        }

        double now = now_ms();
        if (!painted && t_paint >= 0 && now - t_paint >= kBurstGapMs) {
            painted = 1;
            settle_until = t_paint + settle_ms;
            /* Now that the paint is over, the window may be asked about. */
            mine = is_tool_pid(window_pid(dpy, win->window), child);
            Window r, parent = None, *kids = NULL;
            unsigned int n;
            if (XQueryTree(dpy, win->window, &r, &parent, &kids, &n) && kids)
                XFree(kids);
            framed = parent != None && parent != root;
            trace(mine ? "painted" : "painted-not-the-tool's", win->window);
            if (!mine)
                kill(child, SIGKILL);
        }
        if (painted && mine && t_key < 0 && now >= settle_until) {
            if (!has_focus(dpy, win->window)) {
                trace("focus", win->window);
                XSetInputFocus(dpy, win->window, RevertToPointerRoot, CurrentTime);
                XSync(dpy, False);
            }
            XTestFakeKeyEvent(dpy, keycode, True, CurrentTime);
            t_key = now_ms();
            XFlush(dpy);
            XTestFakeKeyEvent(dpy, keycode, False, CurrentTime);
            XFlush(dpy);
            trace("key", win->window);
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

    if (t_key < 0 || !painted || !mine)
        failed = 1;
    printf("exec_ms=0 map_ms=%.3f first_damage_ms=%.3f paint_ms=%.3f key_ms=%.3f exit_ms=%.3f key_exit_ms=%.3f "
           "status=%d maxrss_kib=%ld cpu_ms=%.3f window=0x%lx framed=%d\n",
           t_map < 0 ? -1 : t_map - t_exec, t_first_damage < 0 ? -1 : t_first_damage - t_exec,
           t_paint < 0 ? -1 : t_paint - t_exec, t_key < 0 ? -1 : t_key - t_exec, t_exit - t_exec,
           t_key < 0 ? -1 : t_exit - t_key, WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status),
           usage.ru_maxrss,
           (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
               (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3,
           win ? (unsigned long)win->window : 0UL, framed);
    XCloseDisplay(dpy);
    return failed;
}
