/*
 * Opens a desktop window through SDL with an OpenGL 3.3 context and drives the UI in it until it
 * closes. Opening builds the pieces in dependency order inside one Impl, whose destructor takes
 * them down again, also after a half-finished start. The loop sleeps until an event, a due repaint
 * or a due save, gathers input into one RawInput, runs a pass of the Context, presents it and then
 * carries out what the pass asked for: clipboard, links, title, cursor and window commands. On X11
 * it also talks to the server directly, for titles, file drags and moves by the window manager.
 * Other threads reach the loop by pushing a registered SDL event.
 */
#include "gui_core/shell.hpp"

#include <SDL.h>
#include <SDL_opengl.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string_view>
#include <vector>

#include "backend.hpp"
#include "base_core/num.hpp"
#include "key_map.hpp"
#include "system_theme.hpp"
#include "xdnd.hpp"

namespace gui_core {
namespace {

using Clock = std::chrono::steady_clock;

Modifiers map_mods(Uint16 m) {
  Modifiers out;
  out.alt = (m & KMOD_ALT) != 0;
  out.ctrl = (m & KMOD_CTRL) != 0;
  out.shift = (m & KMOD_SHIFT) != 0;
  // `command` mirrors Ctrl here, so a shortcut that tests `command` answers to the Ctrl key.
  out.command = out.ctrl;
  return out;
}

// A button without a mapping gives nullopt, and the loop then queues no button event for it.
std::optional<PointerButton> map_button(Uint8 b) {
  switch (b) {
    case SDL_BUTTON_LEFT: return PointerButton::Primary;
    case SDL_BUTTON_RIGHT: return PointerButton::Secondary;
    case SDL_BUTTON_MIDDLE: return PointerButton::Middle;
    case SDL_BUTTON_X1: return PointerButton::Extra1;
    case SDL_BUTTON_X2: return PointerButton::Extra2;
    default: return std::nullopt;
  }
}

// Several icons share one SDL cursor, so the result is an index into the cursor cache rather than
// a unique match for the icon.
SDL_SystemCursor map_cursor(CursorIcon c) {
  switch (c) {
    case CursorIcon::PointingHand: return SDL_SYSTEM_CURSOR_HAND;
    case CursorIcon::Text: return SDL_SYSTEM_CURSOR_IBEAM;
    case CursorIcon::Grab:
    case CursorIcon::Grabbing:
    case CursorIcon::Move: return SDL_SYSTEM_CURSOR_SIZEALL;
    case CursorIcon::NotAllowed: return SDL_SYSTEM_CURSOR_NO;
    case CursorIcon::ResizeHorizontal: return SDL_SYSTEM_CURSOR_SIZEWE;
    case CursorIcon::ResizeVertical: return SDL_SYSTEM_CURSOR_SIZENS;
    case CursorIcon::ResizeNwSe: return SDL_SYSTEM_CURSOR_SIZENWSE;
    case CursorIcon::ResizeNeSw: return SDL_SYSTEM_CURSOR_SIZENESW;
    case CursorIcon::Default: break;
  }
  return SDL_SYSTEM_CURSOR_ARROW;
}

// _NET_WM_MOVERESIZE directions.
long net_direction(std::optional<ResizeDirection> d) {
  if (!d) return 8;  // move
  switch (*d) {
    case ResizeDirection::NorthWest: return 0;
    case ResizeDirection::North: return 1;
    case ResizeDirection::NorthEast: return 2;
    case ResizeDirection::East: return 3;
    case ResizeDirection::SouthEast: return 4;
    case ResizeDirection::South: return 5;
    case ResizeDirection::SouthWest: return 6;
    case ResizeDirection::West: return 7;
  }
  return 8;
}

// Out of line: g++ 12 sees an uninitialised string in the inlined variant move.
template <class T>
[[gnu::noinline]] void push_text(std::vector<Event>& events, const char* text) {
  T e;
  e.text.assign(text);
  events.emplace_back(std::in_place_type<T>, std::move(e));
}

// Ctrl+V or Shift+Insert: the clipboard's text follows the key press.
bool is_paste_key(const KeyEvent& k) {
  if (!k.pressed) return false;
  const Modifiers& m = k.modifiers;
  // The modifiers must match exactly: Ctrl+Shift+V is no paste. A repeated press counts as a
  // press, so holding the keys pastes again.
  return (k.key == Key::V && m.ctrl && !m.alt && !m.shift) || (k.key == Key::Insert && m.shift && !m.ctrl && !m.alt);
}

SDL_HitTestResult sdl_zone(ResizeDirection d) {
  switch (d) {
    case ResizeDirection::North: return SDL_HITTEST_RESIZE_TOP;
    case ResizeDirection::South: return SDL_HITTEST_RESIZE_BOTTOM;
    case ResizeDirection::East: return SDL_HITTEST_RESIZE_RIGHT;
    case ResizeDirection::West: return SDL_HITTEST_RESIZE_LEFT;
    case ResizeDirection::NorthEast: return SDL_HITTEST_RESIZE_TOPRIGHT;
    case ResizeDirection::SouthEast: return SDL_HITTEST_RESIZE_BOTTOMRIGHT;
    case ResizeDirection::NorthWest: return SDL_HITTEST_RESIZE_TOPLEFT;
    case ResizeDirection::SouthWest: return SDL_HITTEST_RESIZE_BOTTOMLEFT;
  }
  return SDL_HITTEST_NORMAL;
}

// Larger icons are not what a window system shows; the cap keeps the
// pixel count far from overflow.
constexpr std::uint32_t kMaxIconSide = 1024;

// The sides are checked before the product, which is formed in size_t: at most 1024 * 1024 * 4 =
// 4194304 bytes. An exact match keeps SDL from reading past the end of the pixels.
bool icon_fits(const WindowIcon& icon) {
  return icon.width > 0 && icon.height > 0 && icon.width <= kMaxIconSide && icon.height <= kMaxIconSide &&
         icon.rgba.size() == std::size_t{icon.width} * icon.height * 4;
}

// SDL 2.26 takes the Wayland app id from its environment only, while it
// opens the window; a value the user set wins. Put back when the window is
// open, so that programs started later do not inherit it.
class WaylandAppId {
 public:
  explicit WaylandAppId(const std::optional<std::string>& id) {
    // set_ becomes true only if this object wrote the variable, so the destructor leaves a value
    // from the user's environment alone.
    if (id && std::getenv(kName) == nullptr) set_ = ::setenv(kName, id->c_str(), 1) == 0;
  }
  ~WaylandAppId() {
    if (set_) ::unsetenv(kName);
  }
  // A copy would carry set_ along and remove the variable a second time, or too early.
  WaylandAppId(const WaylandAppId&) = delete;
  WaylandAppId& operator=(const WaylandAppId&) = delete;

 private:
  static constexpr const char* kName = "SDL_VIDEO_WAYLAND_WMCLASS";
  bool set_ = false;
};

}  // namespace

// Everything the window owns, plus the state the loop keeps between events. SDL's hit test holds a
// plain pointer to this object, so its address must not change; it lives behind a unique_ptr.
struct Shell::Impl {
  ShellOptions options;
  Clock::time_point opened_at;
  SDL_Window* window = nullptr;
  SDL_GLContext gl = nullptr;
  std::unique_ptr<Context> ctx;
  std::unique_ptr<SystemThemeProbe> probe;
  // The SDL event type registered for waking the loop; the repaint, font atlas and theme callbacks
  // push it.
  Uint32 wake_event = 0;
  bool running = true;
  // True once ImGui's OpenGL renderer is up, and so the sign that the destructor must shut it
  // down.
  bool gl_ready = false;
  ShellTimings timings;
  // Filled on first use, indexed by SDL_SystemCursor, and freed in the destructor.
  std::array<SDL_Cursor*, SDL_NUM_SYSTEM_CURSORS> cursors{};
  CursorIcon cursor = CursorIcon::Default;
  // The rectangle last given to SDL, kept so that an unchanged one is not sent again.
  std::optional<Rect> text_input_rect;
  // X11 side: the window manager and the window for move/resize requests.
  Display* x_display = nullptr;
  ::Window x_window = 0;
  // Looked up once, while the window opens. It decides whether moves, resizes and maximizing go to
  // the window manager or are done here.
  bool wm = false;
  // Manual move/resize when no window manager does it.
  struct ManualDrag {
    // Empty for a move, set for a resize.
    std::optional<ResizeDirection> direction;
    SDL_Point start_global{};
    SDL_Rect start_rect{};
  };
  std::optional<ManualDrag> manual;
  // Position and size before a manual maximize, for the way back.
  std::optional<SDL_Rect> restore_rect;
  bool manual_maximized = false;
  // File drags: on X11 watched through the XDND messages (the hover as it
  // happens); elsewhere only SDL's drop events, collected until complete.
  std::unique_ptr<XdndWatch> xdnd;
  std::vector<std::string> sdl_drop;
  // The last frame's rectangles where the edge does not resize.
  std::vector<Rect> resize_exclusions;
  // Keys by scancode as their presses were read, so that releases match.
  std::array<Key, SDL_NUM_SCANCODES> held_keys{};
  // The press whose typed text, when the next event brings it, decides its key.
  struct Typed {
    // Index into the pending events. An index stays good when the vector grows, where a pointer
    // would not.
    std::size_t index = 0;
    SDL_KeyboardEvent event{};
  };
  std::optional<Typed> typed;

  ~Impl() {
    // The probe's callback pushes SDL events, so it goes while SDL still runs.
    probe.reset();
    for (SDL_Cursor* c : cursors)
      if (c != nullptr) SDL_FreeCursor(c);
    // The renderer's shutdown needs both its ImGui context and the GL context, so it comes before
    // either is destroyed. gl_ready also implies that ctx exists.
    if (gl_ready) {
      ImGui::SetCurrentContext(ctx->backend().imgui);
      ImGui_ImplOpenGL3_Shutdown();
    }
    ctx.reset();
    if (gl != nullptr) SDL_GL_DeleteContext(gl);
    if (window != nullptr) SDL_DestroyWindow(window);
    // SDL permits this after a failed SDL_Init too, so an early return from open needs no cleanup
    // of its own.
    SDL_Quit();
  }

  // Presses in a resize zone go to the window manager before the UI sees
  // them. Without one the UI's own edge handling takes them, as SDL's request
  // would go unanswered and the press would be lost.
  static SDL_HitTestResult SDLCALL hit_test(SDL_Window* win, const SDL_Point* p, void* data) {
    // `data` is the Impl pointer that open passed in. The point is in window coordinates, the same
    // space as the exclusion rectangles handed on below.
    const Impl& s = *static_cast<const Impl*>(data);
    if (!s.wm) return SDL_HITTEST_NORMAL;
    int w = 0;
    int h = 0;
    SDL_GetWindowSize(win, &w, &h);
    const bool maximized_or_fullscreen = s.maximized() || (SDL_GetWindowFlags(win) & SDL_WINDOW_FULLSCREEN) != 0;
    const auto zone = hit_test_zone({static_cast<float>(w), static_cast<float>(h)},
                                    {static_cast<float>(p->x), static_cast<float>(p->y)}, maximized_or_fullscreen,
                                    s.resize_exclusions);
    return zone ? sdl_zone(*zone) : SDL_HITTEST_NORMAL;
  }

  SDL_Point global_mouse(const SDL_Point& local) const {
    int x = 0;
    int y = 0;
    SDL_GetWindowPosition(window, &x, &y);
    // A window at (100, 50) with the pointer at (10, 5) gives (110, 55). During a manual move the
    // local position shifts with the window, while this sum follows the pointer alone.
    return {x + local.x, y + local.y};
  }

  void detect_wm() {
    SDL_SysWMinfo info;
    // SDL compares this version before it fills the struct, so it must be set first.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    // Set before the window manager is looked for, so titles, class and file drags use X11 even
    // where none runs. The display belongs to SDL and is not closed here.
    x_display = info.info.x11.display;
    x_window = info.info.x11.window;
    // True means the atom is looked up but not created; if no client has ever named it, no window
    // manager has announced itself.
    const Atom check = XInternAtom(x_display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) return;
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const int rc = XGetWindowProperty(x_display, DefaultRootWindow(x_display), check, 0, 1, False, XA_WINDOW, &type,
                                      &format, &count, &after, &data);
    // A missing property also returns Success, with type None and no items, so type and count must
    // be checked as well.
    wm = rc == Success && type == XA_WINDOW && count == 1;
    if (data != nullptr) XFree(data);
  }

  // Before the window is mapped, so that the window manager reads it once.
  void set_class(const std::string& app_id) const {
    if (x_display == nullptr) return;
    XClassHint* hint = XAllocClassHint();
    if (hint == nullptr) return;
    // XClassHint takes pointers to mutable characters, hence the copies. They must live until
    // XSetClassHint has returned; XFree releases the struct, not the strings.
    std::string name = app_id;
    std::string cls = app_id;
    hint->res_name = name.data();
    hint->res_class = cls.data();
    XSetClassHint(x_display, x_window, hint);
    XFree(hint);
  }

  // SDL 2.26 cuts the UTF-8 title it hands to X11 to the length of its
  // locale conversion ("Tamborix · Song •" loses the mark) and garbles
  // WM_NAME outside a UTF-8 locale, so both are written again here.
  void set_title(const std::string& title) const {
    SDL_SetWindowTitle(window, title.c_str());
    if (x_display == nullptr) return;
    // Format 8 makes the length a count of bytes, so the UTF-8 text goes over whole and without a
    // terminator.
    XChangeProperty(x_display, x_window, XInternAtom(x_display, "_NET_WM_NAME", False),
                    XInternAtom(x_display, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
    std::string copy = title;
    char* list[] = {copy.data()};
    XTextProperty text{};
    // Latin-1 titles as STRING, others as compound text.
    if (Xutf8TextListToTextProperty(x_display, list, 1, XStdICCTextStyle, &text) >= Success) {
      XSetWMName(x_display, x_window, &text);
      XFree(text.value);
    }
    // Xlib buffers requests; without the flush the new title could wait until something else is
    // sent.
    XFlush(x_display);
  }

  void set_icon(const WindowIcon& icon) const {
    // A bad icon is reported and skipped; the window opens without it.
    if (!icon_fits(icon)) {
      std::fprintf(stderr, "gui-core: window icon of %ux%u with %zu bytes is not RGBA8; not set\n", icon.width,
                   icon.height, icon.rgba.size());
      return;
    }
    const int w = static_cast<int>(icon.width);
    // SDL only reads the pixels: it converts them for the window system.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(icon.rgba.data()), w,
                                                              static_cast<int>(icon.height), 32, w * 4,
                                                              SDL_PIXELFORMAT_RGBA32);
    if (surface == nullptr) {
      std::fprintf(stderr, "gui-core: window icon not set: %s\n", SDL_GetError());
      return;
    }
    SDL_SetWindowIcon(window, surface);
    SDL_FreeSurface(surface);
  }

  // The key of a press, or of a release by its press.
  Key key_of(const SDL_KeyboardEvent& k, std::string_view text) {
    const auto sc = static_cast<std::size_t>(k.keysym.scancode);
    const bool known = sc < held_keys.size();
    if (k.type == SDL_KEYUP) {
      // Takes the stored key and clears the slot in one step. A release whose press was not seen,
      // for example one made in another window, is read from its own event instead.
      const Key held = known ? std::exchange(held_keys[sc], Key::Unknown) : Key::Unknown;
      return held != Key::Unknown ? held : key_for_press(k.keysym, {});
    }
    const Key key = key_for_press(k.keysym, text);
    // A press may pass here twice, first without text and again with the text it typed. The second
    // call overwrites the slot, so the release reports the corrected key.
    if (known) held_keys[sc] = key;
    return key;
  }

  // Starts a move, or a resize if `dir` is set. With a window manager one message hands the whole
  // drag over; without one, the start is recorded and manual_motion does the rest.
  void begin_move_resize(std::optional<ResizeDirection> dir, SDL_Point local) {
    const SDL_Point g = global_mouse(local);
    if (wm && x_display != nullptr) {
      // The button press left the pointer grabbed for this client, and the window manager could
      // not take it for the drag while that grab holds.
      XUngrabPointer(x_display, CurrentTime);
      XEvent ev{};
      ev.xclient.type = ClientMessage;
      ev.xclient.window = x_window;
      ev.xclient.message_type = XInternAtom(x_display, "_NET_WM_MOVERESIZE", False);
      ev.xclient.format = 32;
      ev.xclient.data.l[0] = g.x;
      ev.xclient.data.l[1] = g.y;
      ev.xclient.data.l[2] = net_direction(dir);
      ev.xclient.data.l[3] = 1;  // button 1
      ev.xclient.data.l[4] = 1;  // normal application
      // The message goes to the root window with both substructure masks, which is where a window
      // manager listens for client requests.
      XSendEvent(x_display, DefaultRootWindow(x_display), False, SubstructureRedirectMask | SubstructureNotifyMask,
                 &ev);
      release_button(local, g);
      XFlush(x_display);
      return;
    }
    ManualDrag d;
    d.direction = dir;
    // The pointer and window at the start are kept for the whole drag; later steps are computed
    // from them.
    d.start_global = g;
    SDL_GetWindowPosition(window, &d.start_rect.x, &d.start_rect.y);
    SDL_GetWindowSize(window, &d.start_rect.w, &d.start_rect.h);
    manual = d;
  }

  // The window manager now owns the pointer and the button's release goes to
  // it. Without a release of our own the pressed widget would stay held, and
  // SDL, which still counts the button as down, would drop the next press.
  void release_button(SDL_Point local, SDL_Point global) const {
    XEvent up{};
    up.xbutton.type = ButtonRelease;
    up.xbutton.display = x_display;
    up.xbutton.window = x_window;
    up.xbutton.root = DefaultRootWindow(x_display);
    up.xbutton.time = CurrentTime;
    up.xbutton.x = local.x;
    up.xbutton.y = local.y;
    up.xbutton.x_root = global.x;
    up.xbutton.y_root = global.y;
    up.xbutton.state = Button1Mask;
    up.xbutton.button = Button1;
    up.xbutton.same_screen = True;
    // Sent to our own window, so it comes back through SDL's queue like a real release and reaches
    // the UI as one.
    XSendEvent(x_display, x_window, False, ButtonReleaseMask, &up);
  }

  void manual_motion(SDL_Point local) {
    if (!manual) return;
    const SDL_Point g = global_mouse(local);
    // The distance is taken from the start of the drag, not from the last event, so size limits
    // and lost events do not add up to an error.
    const int dx = g.x - manual->start_global.x;
    const int dy = g.y - manual->start_global.y;
    SDL_Rect r = manual->start_rect;
    if (!manual->direction) {
      SDL_SetWindowPosition(window, r.x + dx, r.y + dy);
      return;
    }
    const ResizeDirection d = *manual->direction;
    const bool west = d == ResizeDirection::West || d == ResizeDirection::NorthWest || d == ResizeDirection::SouthWest;
    const bool east = d == ResizeDirection::East || d == ResizeDirection::NorthEast || d == ResizeDirection::SouthEast;
    const bool north = d == ResizeDirection::North || d == ResizeDirection::NorthWest || d == ResizeDirection::NorthEast;
    const bool south = d == ResizeDirection::South || d == ResizeDirection::SouthWest || d == ResizeDirection::SouthEast;
    if (east) r.w = std::max(options.min_width, r.w + dx);
    if (south) r.h = std::max(options.min_height, r.h + dy);
    // The right edge must stay put. With x = 100, w = 400, min_width = 300 and dx = 150, the width
    // stops at 300 instead of 250 and x becomes 200, so the edge stays at 500.
    if (west) {
      const int w = std::max(options.min_width, r.w - dx);
      r.x += r.w - w;
      r.w = w;
    }
    if (north) {
      const int h = std::max(options.min_height, r.h - dy);
      r.y += r.h - h;
      r.h = h;
    }
    SDL_SetWindowPosition(window, r.x, r.y);
    SDL_SetWindowSize(window, r.w, r.h);
  }

  bool maximized() const {
    // SDL's flag knows nothing of the manual way, which merely resizes the window, so both are
    // asked.
    return manual_maximized || (SDL_GetWindowFlags(window) & SDL_WINDOW_MAXIMIZED) != 0;
  }

  void set_maximized(bool on) {
    if (wm) {
      // A request to the window manager; the state is read back from SDL's flag and not stored
      // here.
      on ? SDL_MaximizeWindow(window) : SDL_RestoreWindow(window);
      return;
    }
    // No window manager: size the window to the usable bounds ourselves.
    if (on && !manual_maximized) {
      SDL_Rect cur;
      SDL_GetWindowPosition(window, &cur.x, &cur.y);
      SDL_GetWindowSize(window, &cur.w, &cur.h);
      restore_rect = cur;
      SDL_Rect usable;
      // SDL returns a negative index when it cannot tell the display, and then the first one is
      // used. If the bounds cannot be had, the window stays as it is and does not count as
      // maximized.
      if (SDL_GetDisplayUsableBounds(std::max(0, SDL_GetWindowDisplayIndex(window)), &usable) == 0) {
        SDL_SetWindowPosition(window, usable.x, usable.y);
        SDL_SetWindowSize(window, usable.w, usable.h);
        manual_maximized = true;
      }
    } else if (!on && manual_maximized) {
      if (restore_rect) {
        SDL_SetWindowPosition(window, restore_rect->x, restore_rect->y);
        SDL_SetWindowSize(window, restore_rect->w, restore_rect->h);
      }
      manual_maximized = false;
    }
  }

  // Runs after the frame has been presented. `last_local` is the latest mouse position from the
  // loop, the starting point for moves and resizes.
  void carry_out(const FrameOutput& out, SDL_Point last_local) {
    // hit_test runs during event handling, between frames, so it needs its own copy of the last
    // frame's rectangles.
    resize_exclusions = out.resize_exclusions;
    // The clipboard holds one text, so of several copied in one frame the last remains.
    for (const auto& text : out.copied_text) SDL_SetClipboardText(text.c_str());
    for (const auto& url : out.open_urls) {
      if (SDL_OpenURL(url.c_str()) != 0) std::fprintf(stderr, "gui-core: cannot open %s: %s\n", url.c_str(), SDL_GetError());
    }
    for (const auto& c : out.window_commands) {
      switch (c.kind) {
        case WindowCommand::Kind::Minimize: SDL_MinimizeWindow(window); break;
        case WindowCommand::Kind::Maximize: set_maximized(true); break;
        case WindowCommand::Kind::Restore: set_maximized(false); break;
        case WindowCommand::Kind::ToggleMaximize: set_maximized(!maximized()); break;
        case WindowCommand::Kind::BeginMove: begin_move_resize(std::nullopt, last_local); break;
        case WindowCommand::Kind::BeginResize: begin_move_resize(c.direction, last_local); break;
        // A close request of the frame: the context decided it.
        case WindowCommand::Kind::Close: break;
      }
    }
    if (out.window_title) set_title(*out.window_title);
    // A frame without a rectangle keeps the previous one in force.
    if (out.text_input_rect && out.text_input_rect != text_input_rect) {
      text_input_rect = out.text_input_rect;
      const Rect& r = *out.text_input_rect;
      SDL_Rect sr{static_cast<int>(r.min.x), static_cast<int>(r.min.y), static_cast<int>(r.width()),
                  static_cast<int>(r.height())};
      SDL_SetTextInputRect(&sr);
    }
    if (out.cursor != cursor) {
      // Stored before the cursor is created, so a failed creation is not tried again until the
      // icon changes; the pointer keeps its old shape.
      cursor = out.cursor;
      const auto i = static_cast<std::size_t>(map_cursor(cursor));
      if (i < cursors.size()) {
        if (cursors[i] == nullptr) cursors[i] = SDL_CreateSystemCursor(map_cursor(cursor));
        if (cursors[i] != nullptr) SDL_SetCursor(cursors[i]);
      }
    }
  }
};

// Fields that the description leaves empty keep the defaults of ShellOptions. Note the reversal:
// decorations on means borderless off.
ShellOptions shell_options(const WindowDescription& d) {
  ShellOptions o;
  if (d.title) o.title = *d.title;
  if (d.decorations) o.borderless = !*d.decorations;
  if (d.resizable) o.resizable = *d.resizable;
  if (d.position) {
    o.x = base_core::num::round_to<int>(d.position->x);
    o.y = base_core::num::round_to<int>(d.position->y);
  }
  if (d.inner_size) {
    o.width = base_core::num::round_to<int>(d.inner_size->x);
    o.height = base_core::num::round_to<int>(d.inner_size->y);
  }
  if (d.min_inner_size) {
    o.min_width = base_core::num::round_to<int>(d.min_inner_size->x);
    o.min_height = base_core::num::round_to<int>(d.min_inner_size->y);
  }
  o.app_id = d.app_id;
  o.icon = d.icon;
  return o;
}

Shell::Shell(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here, where Impl is complete; the unique_ptr could not delete it from a place that sees
// just the declaration.
Shell::~Shell() = default;

// The steps build on each other: SDL, window, GL context, X11 details, Context, renderer. A failed
// step returns an error and the Impl's destructor undoes what was built.
std::expected<std::unique_ptr<Shell>, Error> Shell::open(ShellOptions options) {
  auto impl = std::make_unique<Impl>();
  impl->opened_at = Clock::now();
  // Each timing is counted from opened_at, so the values are running totals and not the length of
  // single steps.
  auto since = [at = impl->opened_at] { return std::chrono::duration<double>(Clock::now() - at).count(); };
  impl->options = std::move(options);
  const ShellOptions& o = impl->options;
  // Must exist before SDL_Init and live until the window is created; as a local it lasts to the
  // end of open, early returns included.
  const WaylandAppId wayland_app_id(o.app_id);
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    return std::unexpected(Error{ErrorKind::BackendUnavailable, std::string("SDL: ") + SDL_GetError()});
  }
  // Without a display SDL falls back to a driver that shows nothing; a window
  // nobody can see would run on unnoticed, so only an explicit choice gets it.
  if (const char* driver = SDL_GetCurrentVideoDriver(); driver != nullptr) {
    const std::string_view name(driver);
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    // The two drivers are accepted when SDL_VIDEODRIVER names exactly the one in use, as a test
    // without a screen would do.
    if ((name == "offscreen" || name == "dummy") && (asked == nullptr || name != asked)) {
      SDL_Quit();
      return std::unexpected(Error{ErrorKind::BackendUnavailable, "no display (DISPLAY and WAYLAND_DISPLAY are not set)"});
    }
  }
  impl->timings.sdl_ready = since();
  // The click that brings the window to the front also reaches the UI, rather than being swallowed
  // as a focus click.
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  // SDL reads these attributes when it creates the window and the context; set later they would
  // have no effect on them.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  // Hidden until the setup is done, so that title, class and icon are in place before the window
  // appears.
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN;
  if (o.resizable) flags |= SDL_WINDOW_RESIZABLE;
  if (o.borderless) flags |= SDL_WINDOW_BORDERLESS;
  // x and y fall back to centred separately, so a caller may fix one and leave the other.
  impl->window = SDL_CreateWindow(o.title.c_str(), o.x.value_or(static_cast<int>(SDL_WINDOWPOS_CENTERED)),
                                  o.y.value_or(static_cast<int>(SDL_WINDOWPOS_CENTERED)), o.width, o.height, flags);
  if (impl->window == nullptr) {
    return std::unexpected(Error{ErrorKind::BackendUnavailable, std::string("window: ") + SDL_GetError()});
  }
  impl->timings.window_ready = since();
  SDL_SetWindowMinimumSize(impl->window, o.min_width, o.min_height);
  impl->gl = SDL_GL_CreateContext(impl->window);
  if (impl->gl == nullptr) {
    return std::unexpected(Error{ErrorKind::BackendUnavailable, std::string("OpenGL 3.3: ") + SDL_GetError()});
  }
  SDL_GL_MakeCurrent(impl->window, impl->gl);
  // Swaps wait for the display's refresh where the driver allows it. A refusal is not checked and
  // merely leaves frames unpaced.
  SDL_GL_SetSwapInterval(1);
  impl->timings.gl_ready = since();
  // Comes before the title and class, which reach X11 through the display found here.
  impl->detect_wm();
  impl->set_title(o.title);
  if (o.app_id) impl->set_class(*o.app_id);
  if (o.icon) impl->set_icon(*o.icon);
  if (impl->x_display != nullptr) {
    impl->xdnd = std::make_unique<XdndWatch>(impl->x_display, impl->x_window);
    // SDL leaves these events off by default, and the raw X11 messages of a file drag arrive
    // through them.
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  }
  // The raw pointer stays good after the move into the Shell: the unique_ptr changes hands, the
  // Impl stays where it is.
  if (o.borderless && o.resizable) SDL_SetWindowHitTest(impl->window, &Impl::hit_test, impl.get());

  impl->ctx = std::make_unique<Context>(o.context);
  impl->timings.font_atlas_seconds = impl->ctx->font_atlas_seconds();
  impl->timings.context_ready = since();
  // The renderer attaches itself to the current ImGui context, so the Context has to exist first.
  ImGui::SetCurrentContext(impl->ctx->backend().imgui);
  if (!ImGui_ImplOpenGL3_Init("#version 330 core")) {
    return std::unexpected(Error{ErrorKind::BackendUnavailable, "OpenGL 3.3 renderer"});
  }
  impl->gl_ready = true;
  // A rebuilt atlas replaces the texture before the pass that draws with it.
  impl->ctx->set_font_atlas_swap_hook([] {
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    ImGui_ImplOpenGL3_CreateFontsTexture();
  });
  impl->timings.renderer_ready = since();
  if (o.saved_state) {
    if (auto loaded = impl->ctx->memory().load_file(*o.saved_state); !loaded) {
      // Unreadable state is reported and the window opens with what the memory held before.
      std::fprintf(stderr, "gui-core: saved state not read: %s\n", loaded.error().message().c_str());
    }
  }
  impl->wake_event = SDL_RegisterEvents(1);
  {
    const Uint32 wake = impl->wake_event;
    // The callback captures just the event number and not the Impl. SDL_PushEvent may be called
    // from other threads, and the loop draws a frame for an event type it does not handle.
    impl->ctx->set_repaint_wake([wake] {
      SDL_Event e{};
      e.type = wake;
      SDL_PushEvent(&e);
    });
    impl->ctx->set_font_atlas_wake([wake] {
      SDL_Event e{};
      e.type = wake;
      SDL_PushEvent(&e);
    });
  }
  if (o.watch_desktop_theme) {
    const Uint32 wake = impl->wake_event;
    // The theme itself does not travel in the event: the event wakes the loop, which then takes
    // the result from the probe.
    impl->probe = std::make_unique<SystemThemeProbe>([wake] {
      SDL_Event e{};
      e.type = wake;
      SDL_PushEvent(&e);
    });
  }
  // Text input stays on from here, so typed characters arrive as SDL_TEXTINPUT whether or not a
  // text field has the focus.
  SDL_StartTextInput();
  SDL_ShowWindow(impl->window);
  return std::unique_ptr<Shell>(new Shell(std::move(impl)));
}

Context& Shell::ctx() { return *impl_->ctx; }

// Sets a flag that the loop checks after handling events and before a new round. It does not wake
// a loop that is waiting; the next event or timeout does.
void Shell::stop() { impl_->running = false; }

std::function<void()> Shell::repaint_callback() {
  // The closure holds a repaint handle instead of a pointer to the Shell.
  return [handle = impl_->ctx->repaint_handle()] { handle.request(); };
}

ShellTimings Shell::timings() const { return impl_->timings; }
bool Shell::window_manager_present() const { return impl_->wm; }

// Sets no logic hook, so a close request ends the loop without another frame, and no save hook, so
// nothing is saved on a timer.
std::expected<void, Error> Shell::run(const std::function<void(Ui&)>& ui, const std::function<void()>& on_exit) {
  RunHooks hooks;
  hooks.ui = ui;
  hooks.on_exit = on_exit;
  return run(hooks);
}

// One round waits, drains the queue, saves if due and draws at most one frame. Each way out of the
// loop passes the final save and on_exit below it.
std::expected<void, Error> Shell::run(const RunHooks& hooks) {
  Impl& s = *impl_;
  constexpr double kNever = std::numeric_limits<double>::infinity();
  // A plain double (kNever: no repaint asked): g++ 12 under ThreadSanitizer
  // misjudged an optional here as read uninitialised.
  double repaint_at = 0.0;  // the first frame is drawn at once
  SDL_Point last_local{0, 0};
  const auto t0 = Clock::now();
  auto now = [&] { return std::chrono::duration<double>(Clock::now() - t0).count(); };
  const bool saves = hooks.save && hooks.save_seconds > 0.0;
  // Infinity switches the timed save off, so a finite save_at also proves that hooks.save is set.
  double save_at = saves ? hooks.save_seconds : kNever;
  auto save_memory = [&]() -> std::expected<void, Error> {
    // Without a path there is nothing to write, which counts as success.
    if (!s.options.saved_state) return {};
    return s.ctx->memory().save_file(*s.options.saved_state);
  };
  // Outlives a round that draws nothing, so input collected there is still delivered with the next
  // frame.
  RawInput pending;
  while (s.running) {
    bool redraw = false;
    SDL_Event ev;
    int timeout_ms = -1;
    if (const double due = std::min(repaint_at, save_at); due < kNever) {
      const double wait = std::max(0.0, due - now());
      // Due in 0.25 s waits 250 ms. The wait is capped at one second, which keeps the conversion
      // to int in range; a later deadline simply takes several rounds.
      timeout_ms = base_core::num::round_to<int>(std::min(wait, 1.0) * 1000.0);
    }
    // The first event is waited for and the others already queued are polled, so a burst of input
    // costs one frame.
    int got = timeout_ms < 0 ? SDL_WaitEvent(&ev) : SDL_WaitEventTimeout(&ev, timeout_ms);
    while (got != 0) {
      // Window-manager events that mean nothing to the UI draw no frame.
      bool quiet = false;
      // Only the event right after a key press can be the text it typed.
      const auto typed = std::exchange(s.typed, std::nullopt);
      switch (ev.type) {
        case SDL_QUIT: pending.close_requested = true; break;
        case SDL_MOUSEMOTION:
          if (s.xdnd) s.xdnd->pointer_seen(pending.events);
          last_local = {ev.motion.x, ev.motion.y};
          // During a manual move or resize the motion goes to the window and the UI does not see
          // it.
          if (s.manual) {
            s.manual_motion(last_local);
          } else {
            pending.events.push_back(PointerMovedEvent{{static_cast<float>(ev.motion.x), static_cast<float>(ev.motion.y)}});
          }
          break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
          if (s.xdnd) s.xdnd->pointer_seen(pending.events);
          last_local = {ev.button.x, ev.button.y};
          const bool down = ev.type == SDL_MOUSEBUTTONDOWN;
          // The release ends the manual drag and is still passed on below, so the widget that was
          // pressed is let go.
          if (!down && s.manual) {
            s.manual.reset();
          }
          if (auto b = map_button(ev.button.button)) {
            // SDL stamps the event when it queues it; on the frame clock that
            // was this long ago (unsigned, so a wrapped tick count still works).
            const Uint32 age_ms = SDL_GetTicks() - ev.button.timestamp;
            pending.events.push_back(PointerButtonEvent{
                {static_cast<float>(ev.button.x), static_cast<float>(ev.button.y)}, *b, down,
                map_mods(static_cast<Uint16>(SDL_GetModState())), std::max(0.0, now() - age_ms / 1000.0)});
          }
          break;
        }
        case SDL_MOUSEWHEEL:
          // SDL counts x to the right and y away from the user; a delta here
          // is how far the content moves, so sideways turns the other way.
          pending.events.push_back(ScrollEvent{{-ev.wheel.preciseX, ev.wheel.preciseY}, ScrollUnit::Line,
                                               map_mods(static_cast<Uint16>(SDL_GetModState()))});
          break;
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
          int w = 0;
          int h = 0;
          SDL_GetWindowSize(s.window, &w, &h);
          const TouchPhase phase = ev.type == SDL_FINGERDOWN   ? TouchPhase::Start
                                   : ev.type == SDL_FINGERUP ? TouchPhase::End
                                                             : TouchPhase::Move;
          // SDL gives finger positions as fractions of the window, so they are multiplied by its
          // size: 0.5 on a width of 800 is 400.
          pending.events.push_back(TouchEvent{static_cast<std::uint64_t>(ev.tfinger.touchId),
                                              static_cast<std::uint64_t>(ev.tfinger.fingerId), phase,
                                              {ev.tfinger.x * static_cast<float>(w), ev.tfinger.y * static_cast<float>(h)}});
          break;
        }
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
          // The key is first judged without text; if the next event brings what was typed, the
          // entry is corrected in place.
          const KeyEvent k{s.key_of(ev.key, {}), ev.type == SDL_KEYDOWN, ev.key.repeat != 0,
                           map_mods(ev.key.keysym.mod)};
          pending.events.push_back(k);
          if (k.pressed) s.typed = Impl::Typed{pending.events.size() - 1, ev.key};
          if (is_paste_key(k) && SDL_HasClipboardText() == SDL_TRUE) {
            if (char* clip = SDL_GetClipboardText(); clip != nullptr) {
              // The text is copied into the event before SDL's buffer is freed.
              push_text<PasteEvent>(pending.events, clip);
              SDL_free(clip);
            }
          }
          break;
        }
        case SDL_TEXTINPUT:
          // The key is corrected before the text is appended, since growing the vector would leave
          // `k` dangling.
          if (typed && typed->index < pending.events.size()) {
            if (auto* k = std::get_if<KeyEvent>(&pending.events[typed->index])) {
              k->key = s.key_of(typed->event, ev.text.text);
            }
          }
          push_text<TextEvent>(pending.events, ev.text.text);
          break;
        case SDL_TEXTEDITING: push_text<CompositionEvent>(pending.events, ev.edit.text); break;
        case SDL_SYSWMEVENT:
          // A window system message draws a frame only if the drag watch made use of it; otherwise
          // unrelated X11 traffic would keep the UI redrawing.
          quiet = !(s.xdnd && ev.syswm.msg != nullptr && ev.syswm.msg->subsystem == SDL_SYSWM_X11 &&
                    s.xdnd->observe(ev.syswm.msg->msg.x11.event, pending.events));
          break;
        // On X11 the watch reports drags; SDL's own drop events are not used.
        case SDL_DROPBEGIN:
          if (!s.xdnd) pending.events.emplace_back(FilesHoveredEvent{});
          break;
        case SDL_DROPFILE:
        case SDL_DROPTEXT:
          if (ev.drop.file != nullptr) {
            if (!s.xdnd && ev.type == SDL_DROPFILE) s.sdl_drop.emplace_back(ev.drop.file);
            // SDL passes ownership of this string to the receiver, so it is freed even when the
            // drop is ignored.
            SDL_free(ev.drop.file);
          }
          break;
        case SDL_DROPCOMPLETE:
          if (!s.xdnd) {
            pending.events.emplace_back(FilesDroppedEvent{std::move(s.sdl_drop)});
            // A moved-from vector has no guaranteed content; clearing it makes the next drop start
            // empty.
            s.sdl_drop.clear();
          }
          break;
        case SDL_WINDOWEVENT:
          if (ev.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) pending.events.push_back(WindowFocusEvent{true});
          if (ev.window.event == SDL_WINDOWEVENT_FOCUS_LOST) pending.events.push_back(WindowFocusEvent{false});
          if (ev.window.event == SDL_WINDOWEVENT_LEAVE) pending.events.push_back(PointerGoneEvent{});
          if (ev.window.event == SDL_WINDOWEVENT_CLOSE) pending.close_requested = true;
          break;
        default: break;
      }
      if (!quiet) redraw = true;
      got = SDL_PollEvent(&ev);
    }
    if (!s.running) break;
    // Nothing can refuse it: no frame is drawn for it.
    if (pending.close_requested && !hooks.logic) break;
    if (s.probe) {
      if (auto t = s.probe->take()) s.ctx->set_system_theme(*t);
    }
    if (now() >= save_at) {
      // The hook runs first, so what it puts into the memory is part of the file. A failed write
      // is logged and the loop goes on.
      hooks.save();
      if (auto saved = save_memory(); !saved) {
        std::fprintf(stderr, "gui-core: saved state not written: %s\n", saved.error().message().c_str());
      }
      // Counted from the end of the save, so a slow one does not make the next due at once.
      save_at = now() + hooks.save_seconds;
    }
    // Woken by a quiet event, the one-second cap or a save alone: nothing to draw, back to
    // waiting.
    if (!redraw && !(now() >= repaint_at)) continue;

    int w = 0;
    int h = 0;
    int fw = 0;
    int fh = 0;
    SDL_GetWindowSize(s.window, &w, &h);
    SDL_GL_GetDrawableSize(s.window, &fw, &fh);
    const Uint32 wf = SDL_GetWindowFlags(s.window);
    pending.time = now();
    pending.screen_size = {static_cast<float>(w), static_cast<float>(h)};
    pending.maximized = s.maximized();
    pending.fullscreen = (wf & SDL_WINDOW_FULLSCREEN) != 0;

    ImGui::SetCurrentContext(s.ctx->backend().imgui);
    // Window size and drawable size differ on a scaled display: 800 across with 1600 pixels gives
    // 2. A zero side falls back to 1 instead of dividing by zero.
    ImGui::GetIO().DisplayFramebufferScale =
        ImVec2(w > 0 ? static_cast<float>(fw) / static_cast<float>(w) : 1.0f,
               h > 0 ? static_cast<float>(fh) / static_cast<float>(h) : 1.0f);
    ImGui_ImplOpenGL3_NewFrame();
    FrameOutput out = s.ctx->run(std::move(pending), hooks.logic, hooks.ui);
    // The move leaves plain members such as close_requested as they were; without this reset a
    // refused close would be asked for again in the next frame.
    pending = {};
    // The viewport is in pixels, so it takes the drawable size and not the window size.
    glViewport(0, 0, fw, fh);
    // Premultiplied: where the window shows through the desktop composites
    // it as such; on an opaque visual the alpha is ignored.
    const std::array<float, 4> clear = hooks.clear_colour ? hooks.clear_colour() : std::array{0.0f, 0.0f, 0.0f, 1.0f};
    glClearColor(clear[0], clear[1], clear[2], clear[3]);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    SDL_GL_SwapWindow(s.window);
    // A software GL hands the frame over as image requests: wait until the
    // server took them, so that a frame counted as presented is on screen.
    if (s.x_display != nullptr) XSync(s.x_display, False);
    if (s.timings.frames++ == 0) {
      s.timings.first_present_seconds = std::chrono::duration<double>(Clock::now() - s.opened_at).count();
    }
    // Comes before the close check, so what the last frame asked for, such as copied text, still
    // happens.
    s.carry_out(out, last_local);
    if (out.close) break;
    // Counted from after the frame was presented. Without a request the loop sleeps until an event
    // or the next save.
    repaint_at = out.repaint_after ? now() + *out.repaint_after : kNever;
  }
  if (hooks.save) hooks.save();
  if (hooks.on_exit) hooks.on_exit();
  // The file is written after both hooks, so changes they make to the memory are included. Here a
  // failure is returned to the caller, not just logged.
  return save_memory();
}

}  // namespace gui_core
