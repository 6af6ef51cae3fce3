// arvel_gallery [--quit-after SECONDS] [--at-origin] [--language TAG] [--page NAME] [--dialog NAME] [--light]
//               [--log-frames]
// Opens the kit gallery. Lines on standard error tell a test where the accent
// control is, when it was clicked, how long the first frame took and, with
// --log-frames, each frame presented and the input time of the one after it.

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <chrono>
#include <optional>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "arvel_kit/fonts.hpp"
#include "arvel_kit/i18n/catalog_language.hpp"
#include "arvel_kit/i18n/window.hpp"
#include "arvel_kit/window_chrome.hpp"
#include "dialogs.hpp"
#include "gallery_view.hpp"
#include "pages.hpp"
#include "gui_core/shell.hpp"


// SDL keeps a libdbus connection (input method, screen saver) until exit;
// leak checks of sanitizer builds are about our allocations.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace {

const char* accent_name(arvel_kit::Accent a) {
  switch (a) {
    case arvel_kit::Accent::Blue: return "blue";
    case arvel_kit::Accent::Teal: return "teal";
    case arvel_kit::Accent::Orange: return "orange";
    case arvel_kit::Accent::Graphite: return "graphite";
  }
  return "blue";
}

// Page and dialog names match without regard to case.
bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

template <class Rows>
std::optional<std::size_t> index_of(const Rows& rows, std::string_view name) {
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (same_name(rows[i].name, name)) return i;
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  double quit_after = 0.0;
  bool at_origin = false;
  auto language = arvel_kit::CatalogLanguage::None;
  std::size_t page = 0;
  std::optional<std::size_t> dialog;
  bool light = false;
  bool log_frames = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--quit-after" && i + 1 < argc) {
      quit_after = std::strtod(argv[++i], nullptr);
    } else if (a == "--at-origin") {
      at_origin = true;
    } else if (a == "--language" && i + 1 < argc &&
               arvel_kit::i18n::parse_language_tag(argv[i + 1]) != arvel_kit::CatalogLanguage::None) {
      language = arvel_kit::i18n::parse_language_tag(argv[++i]);
    } else if (a == "--page" && i + 1 < argc && index_of(arvel_gallery::pages(), argv[i + 1])) {
      page = *index_of(arvel_gallery::pages(), argv[++i]);
    } else if (a == "--dialog" && i + 1 < argc && index_of(arvel_gallery::dialogs(), argv[i + 1])) {
      dialog = index_of(arvel_gallery::dialogs(), argv[++i]);
    } else if (a == "--light") {
      light = true;
    } else if (a == "--log-frames") {
      log_frames = true;
    } else {
      std::fprintf(stderr,
                   "usage: arvel_gallery [--quit-after SECONDS] [--at-origin] [--language TAG] [--page NAME] "
                   "[--dialog NAME] [--light] [--log-frames]\n");
      return 2;
    }
  }
  gui_core::ShellOptions options = gui_core::shell_options(arvel_kit::window::viewport_builder("Arvel kit gallery"));
  if (at_origin) {
    options.x = 0;
    options.y = 0;
  }
  auto shell = gui_core::Shell::open(options);
  if (!shell) {
    std::fprintf(stderr, "gallery: %s\n", shell.error().message().c_str());
    return 1;
  }
  gui_core::Shell& s = **shell;
  // The language decides the CJK face, so it is known before the fonts go in.
  if (language != arvel_kit::CatalogLanguage::None) {
    arvel_kit::i18n::set_language(s.ctx(), language);
  } else {
    language = arvel_kit::i18n::detect_language(s.ctx());
  }
  if (auto r = arvel_kit::fonts::install(s.ctx(), arvel_kit::language_index(language)); !r) {
    std::fprintf(stderr, "gallery: fonts: %s\n", r.error().message().c_str());
    return 1;
  }
  arvel_gallery::GalleryState state;
  state.page = page;
  state.dialog = dialog;
  state.light = light;
  state.on_accent = [](arvel_kit::Accent a) {
    std::fprintf(stderr, "gallery: clicked accent -> %s\n", accent_name(a));
  };
  state.on_file_hover = [](bool over) {
    std::fprintf(stderr, over ? "gallery: files over the window\n" : "gallery: files gone\n");
  };
  state.on_drop = [](const std::vector<std::string>& paths) {
    for (const auto& path : paths) std::fprintf(stderr, "gallery: dropped %s\n", path.c_str());
  };
  state.on_close = [&s] {
    std::fprintf(stderr, "gallery: close requested\n");
    s.ctx().request_close();
  };
  const auto started = std::chrono::steady_clock::now();
  bool reported = false;
  std::uint64_t presented = 0;
  auto ui = [&](gui_core::Ui& root) {
    // Tests wait for frames drawn after what they did, not for a time.
    if (log_frames && s.timings().frames != presented) {
      presented = s.timings().frames;
      std::fprintf(stderr, "gallery: presented %llu, input time %.3f\n", static_cast<unsigned long long>(presented),
                   root.ctx().input_time());
    }
    arvel_gallery::draw(root, state);
    // A frame at least every 50 ms, still pages too, for tests to count.
    if (log_frames) root.ctx().request_repaint_after(0.05);
    if (!reported && s.timings().frames == 1) {
      reported = true;
      const auto t = s.timings();
      const auto c = state.accent_control.center();
      std::fprintf(stderr, "gallery: first frame presented in %.1f ms (font atlas %.1f ms); window manager %s\n",
                   t.first_present_seconds * 1000.0, t.font_atlas_seconds * 1000.0,
                   s.window_manager_present() ? "present" : "absent");
      std::fprintf(stderr,
                   "gallery: start-up steps (ms from open): sdl %.1f, window %.1f, gl %.1f, context %.1f, renderer %.1f\n",
                   t.sdl_ready * 1000.0, t.window_ready * 1000.0, t.gl_ready * 1000.0, t.context_ready * 1000.0,
                   t.renderer_ready * 1000.0);
      const auto wc = state.window_controls;
      std::fprintf(stderr, "gallery: window controls at %d %d %d %d\n", static_cast<int>(wc.min.x),
                   static_cast<int>(wc.min.y), static_cast<int>(wc.max.x), static_cast<int>(wc.max.y));
      std::fprintf(stderr, "gallery: accent control at %d %d\n", static_cast<int>(c.x), static_cast<int>(c.y));
    }
    if (quit_after > 0.0) {
      const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      if (elapsed >= quit_after) {
        s.stop();
      } else {
        // A still page asks for no frames of its own.
        root.ctx().request_repaint_after(quit_after - elapsed);
      }
    }
  };
  if (auto done = s.run(ui); !done) {
    std::fprintf(stderr, "gallery: %s\n", done.error().message().c_str());
    return 1;
  }
  return 0;
}
