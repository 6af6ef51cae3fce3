// xdnd_source --at X Y --uri URI [--uri URI ...] --go FILE [--leave]
// A minimal X11 drag source for the window tests: it owns XdndSelection,
// enters the XdndAware window under (X, Y) on the root window, moves over
// it, waits until FILE exists, then drops (or leaves with --leave) and
// serves the text/uri-list. Progress lines go to standard output.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <sys/select.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Interning with only-if-exists False gives each name a valid atom even when no other client has
// used it yet. The values belong to this display's server, so they are looked up once per
// connection and passed around.
struct Atoms {
  Atom aware, enter, position, status, leave, drop, finished, selection, copy, uri_list;
  explicit Atoms(Display* d)
      : aware(XInternAtom(d, "XdndAware", False)),
        enter(XInternAtom(d, "XdndEnter", False)),
        position(XInternAtom(d, "XdndPosition", False)),
        status(XInternAtom(d, "XdndStatus", False)),
        leave(XInternAtom(d, "XdndLeave", False)),
        drop(XInternAtom(d, "XdndDrop", False)),
        finished(XInternAtom(d, "XdndFinished", False)),
        selection(XInternAtom(d, "XdndSelection", False)),
        copy(XInternAtom(d, "XdndActionCopy", False)),
        uri_list(XInternAtom(d, "text/uri-list", False)) {}
};

// The XDND version a window announces, or 0 when it is not a drop target.
long aware_version(Display* d, const Atoms& a, Window w) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  long version = 0;
  // One item is enough, because the property holds a single version number. Xlib hands format-32
  // data back as longs, the size of an Atom, so the first item can be read through an Atom
  // pointer.
  if (XGetWindowProperty(d, w, a.aware, 0, 1, False, XA_ATOM, &type, &format, &count, &after, &data) == Success &&
      data != nullptr && type == XA_ATOM && count == 1) {
    version = static_cast<long>(*reinterpret_cast<Atom*>(data));
  }
  // Xlib may allocate the buffer even when the type or count does not match, so it is freed
  // whenever it is set.
  if (data != nullptr) XFree(data);
  return version;
}

// Walks down from the root to the drop target under the point.
Window target_at(Display* d, const Atoms& a, int x, int y, long& version) {
  const Window root = DefaultRootWindow(d);
  Window w = root;
  // The bound ends the walk after 32 levels, even if windows are restacked or reparented
  // meanwhile.
  for (int depth = 0; depth < 32; ++depth) {
    Window child = None;
    int cx = 0;
    int cy = 0;
    // The point stays in root coordinates on each pass. The call reports the direct child of w
    // that contains it, so the walk goes down one level at a time.
    if (!XTranslateCoordinates(d, root, w, x, y, &cx, &cy, &child)) return None;
    // The root itself is not asked. The outermost aware window wins, and version is meaningful
    // only when a window is returned.
    if (w != root && (version = aware_version(d, a, w)) > 0) return w;
    if (child == None) return None;
    w = child;
  }
  return None;
}

// Sends one client message of five longs. With NoEventMask the server delivers it to the client
// that created the window, and the flush makes it leave at once instead of waiting in Xlib's
// output buffer.
void send(Display* d, Window target, Atom type, long l0, long l1, long l2, long l3, long l4) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.display = d;
  e.xclient.window = target;
  e.xclient.message_type = type;
  e.xclient.format = 32;
  e.xclient.data.l[0] = l0;
  e.xclient.data.l[1] = l1;
  e.xclient.data.l[2] = l2;
  e.xclient.data.l[3] = l3;
  e.xclient.data.l[4] = l4;
  XSendEvent(d, target, False, NoEventMask, &e);
  XFlush(d);
}

// The next event within `seconds`, or false.
bool next_event(Display* d, XEvent& e, double seconds) {
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  // XPending comes before select because events may already sit in Xlib's own queue, where select
  // on the socket would not see them. It also flushes pending requests.
  while (XPending(d) == 0) {
    const auto left = end - Clock::now();
    if (left <= Clock::duration::zero()) return false;
    fd_set fds;
    FD_ZERO(&fds);
    FD_SET(ConnectionNumber(d), &fds);
    // Waiting in slices of 50 ms rechecks the queue and the deadline, so the deadline is overrun
    // by about one slice. The value is set anew on each pass because select may change it.
    timeval tv{0, 50000};
    ::select(ConnectionNumber(d) + 1, &fds, nullptr, nullptr, &tv);
  }
  XNextEvent(d, &e);
  return true;
}

// Standard output is fully buffered when it goes to a file or pipe, so without the flush a waiting
// reader would see the progress lines only at exit.
void say(const std::string& line) {
  std::printf("xdnd-source: %s\n", line.c_str());
  std::fflush(stdout);
}

}  // namespace

// Exit codes: 0 after XdndFinished or a leave, 1 without a display or the selection, 2 for bad
// arguments, 3 without a drop target, 4 without XdndStatus and 5 without XdndFinished.
int main(int argc, char** argv) {
  int x = -1;
  int y = -1;
  std::vector<std::string> uris;
  std::string go;
  bool leave = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--at" && i + 2 < argc) {
      x = std::atoi(argv[++i]);
      y = std::atoi(argv[++i]);
    } else if (a == "--uri" && i + 1 < argc) {
      uris.emplace_back(argv[++i]);
    } else if (a == "--go" && i + 1 < argc) {
      go = argv[++i];
    } else if (a == "--leave") {
      leave = true;
    } else {
      std::fprintf(stderr, "usage: xdnd_source --at X Y --uri URI [--uri URI ...] --go FILE [--leave]\n");
      return 2;
    }
  }
  // The initial -1 marks a missing --at. A run with --leave needs no URI because it returns before
  // the list is built.
  if (x < 0 || y < 0 || go.empty() || (uris.empty() && !leave)) {
    std::fprintf(stderr, "xdnd_source: --at, --go and a --uri are needed\n");
    return 2;
  }
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) {
    std::fprintf(stderr, "xdnd_source: no display\n");
    return 1;
  }
  const Atoms a(d);
  const Window root = DefaultRootWindow(d);
  // The window is never mapped. It exists to own the selection and to give the messages a source
  // id that the target can answer.
  const Window source = XCreateSimpleWindow(d, root, -10, -10, 1, 1, 0, 0, 0);
  XSetSelectionOwner(d, a.selection, source, CurrentTime);
  // Setting the owner returns no success value, so ownership is confirmed by asking the server.
  if (XGetSelectionOwner(d, a.selection) != source) {
    std::fprintf(stderr, "xdnd_source: cannot own XdndSelection\n");
    return 1;
  }
  // Like a real drag: the pointer belongs to the source until the drop.
  XGrabPointer(d, root, False, ButtonReleaseMask | PointerMotionMask, GrabModeAsync, GrabModeAsync, None, None,
               CurrentTime);
  long version = 0;
  const Window target = target_at(d, a, x, y, version);
  if (target == None) {
    std::fprintf(stderr, "xdnd_source: no drop target at %d %d\n", x, y);
    return 3;
  }
  // The source speaks at most version 5: a target that announces 6 gets 5, and one that announces
  // 4 gets 4.
  version = std::min(version, 5L);
  say("target 0x" + [&] {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lx", target);
    return std::string(buf);
  }() + " version " + std::to_string(version));

  // The version goes into the top byte, so 5 becomes 0x05000000. Bit 0 stays clear, which means
  // that the offered types fit into the three slots of this message.
  send(d, target, a.enter, static_cast<long>(source), version << 24, static_cast<long>(a.uri_list), 0, 0);
  bool accepted = false;
  for (int step = 0; step < 2; ++step) {
    // The root position is packed with x in the high 16 bits. For --at 100 200 the first step
    // sends 0x006400C8, and the second sends 110 and 210 as 0x006E00D2.
    const long at = (static_cast<long>(x + step * 10) << 16) | (y + step * 10);
    send(d, target, a.position, static_cast<long>(source), 0, at, CurrentTime, static_cast<long>(a.copy));
    XEvent e;
    bool answered = false;
    // Each position waits for its status before the next one is sent, as XDND asks. The 10 seconds
    // apply to each event, so an unrelated event starts the wait again.
    while (!answered && next_event(d, e, 10.0)) {
      if (e.type == ClientMessage && e.xclient.message_type == a.status) {
        answered = true;
        // Bit 0 tells whether the target would take the drop here; the answer to the second
        // position replaces the first.
        accepted = (e.xclient.data.l[1] & 1) != 0;
      }
    }
    if (!answered) {
      std::fprintf(stderr, "xdnd_source: no XdndStatus from the target\n");
      return 4;
    }
  }
  say(std::string("status accept=") + (accepted ? "1" : "0"));
  // Printed after both positions are answered, so whoever creates FILE can wait for this line
  // first.
  say("hovering");

  // After 90 seconds the program goes on even if FILE has not appeared.
  const auto until = Clock::now() + std::chrono::seconds(90);
  while (!std::filesystem::exists(go) && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(50));

  if (leave) {
    send(d, target, a.leave, static_cast<long>(source), 0, 0, 0, 0);
    XUngrabPointer(d, CurrentTime);
    XFlush(d);
    say("left");
    XCloseDisplay(d);
    return 0;
  }
  XUngrabPointer(d, CurrentTime);
  send(d, target, a.drop, static_cast<long>(source), 0, CurrentTime, 0, 0);
  std::string list;
  // A text/uri-list ends each entry with CR LF, the last one too: a and b become "a\r\nb\r\n".
  for (const auto& u : uris) list += u + "\r\n";
  XEvent e;
  // The target may request the selection several times, so serving goes on until XdndFinished
  // arrives or 20 seconds pass without an event.
  while (next_event(d, e, 20.0)) {
    if (e.type == SelectionRequest) {
      const XSelectionRequestEvent& r = e.xselectionrequest;
      XEvent reply{};
      reply.xselection.type = SelectionNotify;
      reply.xselection.display = d;
      reply.xselection.requestor = r.requestor;
      reply.xselection.selection = r.selection;
      reply.xselection.target = r.target;
      reply.xselection.time = r.time;
      // A property of None refuses the request. It is replaced only after the list has been
      // stored, and the notify goes out last because the requestor reads the property when it
      // arrives.
      reply.xselection.property = None;
      if (r.target == a.uri_list && r.property != None) {
        XChangeProperty(d, r.requestor, r.property, a.uri_list, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(list.data()), static_cast<int>(list.size()));
        reply.xselection.property = r.property;
      }
      XSendEvent(d, r.requestor, False, NoEventMask, &reply);
      XFlush(d);
      say("served " + std::string(r.target == a.uri_list ? "text/uri-list" : "another type"));
    } else if (e.type == ClientMessage && e.xclient.message_type == a.finished) {
      // Bit 0 carries the target's verdict. The exit code is 0 for either value, so a caller has
      // to read this line.
      say(std::string("finished accepted=") + ((e.xclient.data.l[1] & 1) != 0 ? "1" : "0"));
      XCloseDisplay(d);
      return 0;
    }
  }
  std::fprintf(stderr, "xdnd_source: no XdndFinished from the target\n");
  return 5;
}
