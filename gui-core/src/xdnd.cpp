/*
 * Translates drag messages and the SelectionNotify after a drop into hover, hover-ended and
 * dropped events. An enter message records the source window and whether it offers a file list;
 * later messages count only from that source and only for files. A drop message just sets
 * dropping_, because the paths can be read only once the SelectionNotify arrives, after which
 * reset clears the drag. shown_ follows what the UI was told, so a hover is ended only if one was
 * reported.
 */
#include "xdnd.hpp"

#include <X11/Xatom.h>

#include "gui_core/uri_list.hpp"

namespace gui_core {
namespace {

int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// Errors of the requests in its scope are ignored: the drag source is
// another client and may be gone by the time we ask about its window.
class ErrorTrap {
 public:
  explicit ErrorTrap(Display* d) : d_(d) {
    // X errors arrive late. This first sync lets errors of earlier requests reach the old handler
    // before it is replaced.
    XSync(d_, False);
    old_ = XSetErrorHandler(ignore_x_error);
  }
  ~ErrorTrap() {
    // Waits for the errors of requests made in the scope, which would otherwise reach the restored
    // handler; Xlib's default one ends the process.
    XSync(d_, False);
    XSetErrorHandler(old_);
  }
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;

 private:
  Display* d_;
  XErrorHandler old_;
};

// Property reads stop here (4-byte units): a dropped list beyond 16 MiB is cut.
constexpr long kMaxPropertyLongs = 4L << 20;

}  // namespace

XdndWatch::XdndWatch(Display* display, ::Window window)
    : display_(display),
      window_(window),
      host_(uri_list::host_name()),
      enter_(XInternAtom(display, "XdndEnter", False)),
      position_(XInternAtom(display, "XdndPosition", False)),
      leave_(XInternAtom(display, "XdndLeave", False)),
      drop_(XInternAtom(display, "XdndDrop", False)),
      type_list_(XInternAtom(display, "XdndTypeList", False)),
      selection_(XInternAtom(display, "XdndSelection", False)),
      uri_list_(XInternAtom(display, "text/uri-list", False)),
      incr_(XInternAtom(display, "INCR", False)) {}

// Clears shown_ too, so a caller that must still end a hover copies it first.
void XdndWatch::reset() {
  source_ = None;
  files_ = false;
  shown_ = false;
  dropping_ = false;
}

bool XdndWatch::offers_uri_list(const XClientMessageEvent& m) const {
  // With bit 0 clear, up to three types sit in l[2] to l[4] of the message itself and no request
  // to the source is needed.
  if ((m.data.l[1] & 1) == 0) {
    for (int i = 2; i <= 4; ++i)
      if (static_cast<Atom>(m.data.l[i]) == uri_list_) return true;
    return false;
  }
  // More than three types: the list is a property of the source window.
  const ErrorTrap trap(display_);
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  const int rc = XGetWindowProperty(display_, static_cast<::Window>(m.data.l[0]), type_list_, 0, 4096, False, XA_ATOM,
                                    &type, &format, &count, &after, &data);
  bool found = false;
  if (rc == Success && data != nullptr && type == XA_ATOM && format == 32) {
    // Xlib hands out format 32 data as an array of long, also where long has 64 bits, so Atom is
    // the right element type.
    const auto* atoms = reinterpret_cast<const Atom*>(data);
    for (unsigned long i = 0; i < count && !found; ++i) found = atoms[i] == uri_list_;
  }
  if (data != nullptr) XFree(data);
  return found;
}

std::vector<std::string> XdndWatch::read_dropped(const XSelectionEvent& s) const {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  // The False leaves the property in place for SDL, which asked for the data.
  const int rc = XGetWindowProperty(display_, window_, s.property, 0, kMaxPropertyLongs, False, AnyPropertyType, &type,
                                    &format, &count, &after, &data);
  std::vector<std::string> paths;
  // An INCR property only announces a transfer in pieces and holds no list, so it yields no paths.
  if (rc == Success && data != nullptr && format == 8 && type != incr_) {
    std::string_view text(reinterpret_cast<const char*>(data), count);
    // A cut list keeps its complete lines only.
    if (after > 0) {
      // Half a line could decode to a different, valid path: "a\nb\nc" cut short keeps "a\nb\n",
      // and a list without any line break keeps nothing.
      const std::size_t last = text.rfind('\n');
      text = text.substr(0, last == std::string_view::npos ? 0 : last + 1);
    }
    paths = uri_list::local_paths(text, host_);
  }
  if (data != nullptr) XFree(data);
  return paths;
}

bool XdndWatch::observe(const XEvent& e, std::vector<Event>& out) {
  if (e.type == SelectionNotify) {
    const XSelectionEvent& s = e.xselection;
    // Other selections, such as the clipboard, are answered with SelectionNotify too; only one
    // that follows a drop on this window counts.
    if (!dropping_ || s.requestor != window_ || s.selection != selection_) return false;
    const bool usable = s.target == uri_list_ && s.property != None;
    if (usable) {
      out.emplace_back(FilesDroppedEvent{read_dropped(s)});
    } else if (shown_) {
      out.emplace_back(FilesHoverEndedEvent{});
    }
    const bool told = usable || shown_;
    reset();
    return told;
  }
  if (e.type != ClientMessage || e.xclient.window != window_) return false;
  const XClientMessageEvent& m = e.xclient;
  const auto from = static_cast<::Window>(m.data.l[0]);
  if (m.message_type == enter_) {
    // A new enter can come without a leave from the drag before it; if that one was shown and this
    // one has no files, its hover must be ended.
    const bool was_shown = shown_;
    reset();
    source_ = from;
    files_ = offers_uri_list(m);
    if (files_) {
      shown_ = true;
      out.emplace_back(FilesHoveredEvent{});
    } else if (was_shown) {
      out.emplace_back(FilesHoverEndedEvent{});
    }
    return files_ || was_shown;
  }
  if (from != source_ || !files_) return false;
  if (m.message_type == position_) {
    if (dropping_) return false;
    // Root coordinates are packed as x in the high 16 bits and y in the low ones: 0x012C00C8 is
    // 300, 200.
    const auto packed = static_cast<unsigned long>(m.data.l[2]);
    const int rx = static_cast<int>((packed >> 16) & 0xFFFF);
    const int ry = static_cast<int>(packed & 0xFFFF);
    int wx = 0;
    int wy = 0;
    ::Window child = None;
    std::optional<Vec2> pos;
    // Fails when the window is on another screen than that root; the hover is then reported
    // without a position.
    if (XTranslateCoordinates(display_, DefaultRootWindow(display_), window_, rx, ry, &wx, &wy, &child) != 0) {
      pos = Vec2{static_cast<float>(wx), static_cast<float>(wy)};
    }
    shown_ = true;
    out.emplace_back(FilesHoveredEvent{pos});
    return true;
  }
  if (m.message_type == leave_) {
    const bool was_shown = shown_;
    reset();
    if (was_shown) out.emplace_back(FilesHoverEndedEvent{});
    return was_shown;
  }
  // Nothing is reported yet, so the result stays false.
  if (m.message_type == drop_) dropping_ = true;
  return false;
}

void XdndWatch::pointer_seen(std::vector<Event>& out) {
  if (shown_) out.emplace_back(FilesHoverEndedEvent{});
  if (dropping_) {
    // Only the hover is forgotten. A full reset would clear dropping_, and the SelectionNotify
    // with the paths would be ignored.
    shown_ = false;
  } else {
    reset();
  }
}

}  // namespace gui_core
