#pragma once
// X11 drag-and-drop as the window sees it. SDL answers the XDND protocol and
// fetches the dropped data itself; this only watches the messages to our
// window (through SDL's window-manager events) so the UI knows while files
// are over it, and reads the text/uri-list that SDL fetched so the paths are
// decoded strictly rather than by SDL's lenient rules.

#include <X11/Xlib.h>

#include <string>
#include <vector>

#include "gui_core/input.hpp"

namespace gui_core {

class XdndWatch {
 public:
  XdndWatch(Display* display, ::Window window);

  // Appends what one X event means to the UI; true when it meant anything.
  bool observe(const XEvent& e, std::vector<Event>& out);
  // Our window got pointer input. A drag source holds the pointer grab while
  // it drags, so the drag is over (its source may have died without a leave).
  // A drop already made still delivers its paths.
  void pointer_seen(std::vector<Event>& out);

 private:
  bool offers_uri_list(const XClientMessageEvent& m) const;
  std::vector<std::string> read_dropped(const XSelectionEvent& s) const;
  void reset();

  Display* display_;
  ::Window window_;
  std::string host_;
  Atom enter_, position_, leave_, drop_, type_list_, selection_, uri_list_, incr_;
  ::Window source_ = None;
  // The drag offers text/uri-list: a file drag.
  bool files_ = false;
  // The UI was told the files are over the window.
  bool shown_ = false;
  // XdndDrop came; SDL is fetching the data.
  bool dropping_ = false;
};

}  // namespace gui_core
