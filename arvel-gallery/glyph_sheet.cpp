// arvel_glyph_sheet (--icons | --text zh|ja) [--quit-after SECONDS]
// A window with the kit's fonts installed: the icon contact sheet (every
// drawn icon at 16, 20 and 32 points in the dark and the light theme), or a
// page of interface text in Chinese or Japanese in both themes. Lines on
// standard error tell a test when the page is drawn and which glyphs are missing.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "arvel_kit/cjk_font.hpp"
#include "arvel_kit/fonts.hpp"
#include "arvel_kit/icons.hpp"
#include "arvel_kit/theme.hpp"
#include "gui_core/shell.hpp"

// SDL keeps a libdbus connection (input method, screen saver) until exit;
// leak checks of sanitizer builds are about our allocations.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace {

using gui_core::Color32;
using gui_core::FontFamily;
using gui_core::FontId;
using gui_core::Rect;
using gui_core::Vec2;

// The views don't own their text. They point at string literals, which last for the whole run, so
// a page built from temporary strings would dangle.
struct Page {
  std::string_view title;
  std::vector<std::string_view> lines;
  std::string_view button;
};

const Page kChinese{"鼓谱工作站 · 打开歌曲",
                    {"转录鼓声：分离鼓轨、检测起音、识别鼓件", "底鼓 · 军鼓 · 踩镲 · 开镲 · 叮叮镲 · 吊镲 · 嗵鼓",
                     "鬼音、重音、边击、侧击、闷音", "节拍器 120 拍/分 · 练习速度 75% · 循环 A–B",
                     "导出 PDF 鼓谱和通用 MIDI 文件"},
                    "重新转录"};
const Page kJapanese{"ドラム譜ワークステーション · 曲を開く",
                     {"ドラムを採譜：ドラムを分離し、打点を検出して楽器を判別します",
                      "バスドラム · スネア · ハイハット · ライド · クラッシュ · タム",
                      "ゴーストノート、アクセント、リムショット、チョーク", "メトロノーム 120 BPM · 練習速度 75% · ループ A–B",
                      "PDF のドラム譜と General MIDI ファイルを書き出す"},
                     "再採譜"};

void fill(gui_core::Painter& p, Rect r, Color32 c) { p.rect_filled(r, {}, c); }

// Stacks a dark band on a light one, each 470 points high, which is why main opens the icon window
// 940 high. Nothing checks the rows against the band: if the drawn icons outgrow it, the light
// band is painted over the dark one's overflow.
void icon_sheet(gui_core::Ui& root) {
  auto painter = root.painter();
  const Rect screen = root.max_rect();
  const float half = 470.0f;
  float row = 0.0f;
  for (const bool dark : {true, false}) {
    const arvel_kit::Theme t = dark ? arvel_kit::theme::dark_defaults() : arvel_kit::theme::light_defaults();
    const Rect band{{0, row * half}, {screen.max.x, (row + 1) * half}};
    fill(painter, band, t.bg);
    float y = band.min.y + 16.0f;
    painter.text({16, y}, dark ? "Dark" : "Light", {14.0f, arvel_kit::fonts::emphasis_family()}, t.text);
    y += 28.0f;
    for (const float size : {16.0f, 20.0f, 32.0f}) {
      // The 22 extra points leave 11 on either side of the icon, so a 16-point icon takes a
      // 38-point cell.
      const float cell = size + 22.0f;
      float x = 16.0f;
      for (arvel_kit::Icon id : arvel_kit::icons::drawn()) {
        // Wraps before drawing, keeping 8 points free at the right edge. At a width of 1420,
        // 38-point cells starting from 16 fit 36 to a row, since a 37th would end at 1422, past
        // the limit of 1412.
        if (x + cell > screen.max.x - 8.0f) {
          x = 16.0f;
          y += cell + 14.0f;
        }
        arvel_kit::icons::paint(id, painter, Rect::from_min_size({x + 11.0f, y}, {size, size}), t.text);
        // The label is the number that icons::paint takes, so an icon picked from the sheet can be
        // used directly in code, as text_page does with 217.
        const auto label = std::to_string(id);
        painter.text({x + 11.0f, y + size + 2.0f}, label, {10.0f, FontFamily::Proportional}, t.text_muted);
        x += cell;
      }
      // Closes the last row of this size, full or not, so the next size starts on a fresh line.
      y += cell + 18.0f;
    }
    row += 1.0f;
  }
}

// Lays the page out at fixed offsets in two bands of 440 points, matching the 880-point window.
// The button's lower edge is 118 + 30 × lines below the band's top: 268 for the five lines used
// now. More than ten lines would push it out of its band.
void text_page(gui_core::Ui& root, const Page& page) {
  auto painter = root.painter();
  const Rect screen = root.max_rect();
  const float half = 440.0f;
  float row = 0.0f;
  for (const bool dark : {true, false}) {
    const arvel_kit::Theme t = dark ? arvel_kit::theme::dark_defaults() : arvel_kit::theme::light_defaults();
    const Rect band{{0, row * half}, {screen.max.x, (row + 1) * half}};
    fill(painter, band, t.bg);
    float y = band.min.y + 24.0f;
    painter.text({24, y}, page.title, arvel_kit::fonts::heading_font_id(root, 24.0f), t.text);
    y += 48.0f;
    for (auto line : page.lines) {
      painter.text({24, y}, line, {15.0f, FontFamily::Proportional}, t.text);
      y += 30.0f;
    }
    const Rect button = Rect::from_min_size({24, y + 12.0f}, {190, 34});
    painter.rect_filled(button, gui_core::CornerRadius::same(8), t.accent);
    arvel_kit::icons::paint(217, painter, Rect::from_min_size({36, y + 21.0f}, {16, 16}), t.on_accent);
    painter.text({60, y + 19.0f}, page.button, {14.0f, arvel_kit::fonts::button_family()}, t.on_accent);
    painter.text({240, y + 20.0f}, "Inter · 中文 · 日本語 · 한국어", {14.0f, FontFamily::Proportional}, t.text_muted);
    row += 1.0f;
  }
}

// Counts occurrences, not distinct characters: a missing character used twice adds two. Only the
// page's own strings are checked, not the mixed-script sample line that text_page draws beside the
// button.
std::size_t missing_glyphs(const gui_core::Context& ctx, const Page& page) {
  std::size_t missing = 0;
  auto count = [&](std::string_view s, FontId font) {
    for (std::size_t i = 0; i < s.size();) {
      const auto b = static_cast<unsigned char>(s[i]);
      // Decodes UTF-8 by hand, and expects valid input. The lead byte gives the length, the mask
      // keeps its payload bits, and each following byte adds six more. For 鼓 (E9 BC 93), n is 3
      // and the mask 0x0F, so c goes 0x9, 0x27C, 0x9F13.
      const std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
      char32_t c = n == 1 ? char32_t{b} : char32_t{b} & (char32_t{0x3F} >> (n - 1));
      // The second condition stops a sequence cut short at the end of the string from reading past
      // it.
      for (std::size_t k = 1; k < n && i + k < s.size(); ++k) {
        c = (c << 6) | (char32_t{static_cast<unsigned char>(s[i + k])} & char32_t{0x3F});
      }
      i += n;
      if (c != ' ' && !ctx.font_has_glyph(font, c)) ++missing;
    }
  };
  count(page.title, {24.0f, arvel_kit::fonts::emphasis_family()});
  for (auto l : page.lines) count(l, {15.0f, FontFamily::Proportional});
  count(page.button, {14.0f, arvel_kit::fonts::button_family()});
  return missing;
}

}  // namespace

int main(int argc, char** argv) {
  double quit_after = 0.0;
  const Page* page = nullptr;
  bool icons = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--quit-after" && i + 1 < argc) {
      quit_after = std::strtod(argv[++i], nullptr);
    } else if (a == "--icons") {
      icons = true;
    } else if (a == "--text" && i + 1 < argc) {
      const std::string_view lang = argv[++i];
      // An unknown language leaves page null, which ends in the usage message unless --icons was
      // given too.
      page = lang == "zh" ? &kChinese : lang == "ja" ? &kJapanese : nullptr;
    } else {
      // Also reached when --text or --quit-after comes last without its value. Clearing both
      // choices makes the check after the loop print the usage and return 2, even if a valid mode
      // came earlier.
      page = nullptr;
      icons = false;
      break;
    }
  }
  if (!icons && page == nullptr) {
    std::fprintf(stderr, "usage: arvel_glyph_sheet (--icons | --text zh|ja) [--quit-after SECONDS]\n");
    return 2;
  }
  gui_core::ShellOptions options;
  options.title = "Arvel glyph sheet";
  options.x = 0;
  options.y = 0;
  options.width = 1420;
  options.height = icons ? 940 : 880;
  options.watch_desktop_theme = false;
  auto shell = gui_core::Shell::open(options);
  if (!shell) {
    std::fprintf(stderr, "glyph sheet: %s\n", shell.error().message().c_str());
    return 1;
  }
  gui_core::Shell& s = **shell;
  // Compares addresses, so it relies on page pointing at one of the two constants. The icon sheet
  // alone gets 0.
  gui_core::Context& ctx = s.ctx();
  // Catalogue language ids: 1 Simplified Chinese, 3 Japanese.
  const std::uint8_t language = page == &kChinese ? 1 : page == &kJapanese ? 3 : 0;
  if (page != nullptr) {
    ctx.prepare_text(page->title);
    for (auto l : page->lines) ctx.prepare_text(l);
    ctx.prepare_text(page->button);
  }
  if (auto r = arvel_kit::fonts::install(ctx, language); !r) {
    std::fprintf(stderr, "glyph sheet: fonts: %s\n", r.error().message().c_str());
    return 1;
  }
  if (auto r = arvel_kit::fonts::register_music_font(ctx); !r) {
    std::fprintf(stderr, "glyph sheet: music font: %s\n", r.error().message().c_str());
    return 1;
  }
  if (page != nullptr) {
    const auto& found = arvel_kit::cjk_font::located();
    std::fprintf(stderr, "glyph sheet: CJK font %s, face %d\n",
                 found ? found->path.c_str() : "none",
                 found ? arvel_kit::cjk_font::face_index(found->data, language) : -1);
  }
  const auto started = std::chrono::steady_clock::now();
  std::uint64_t frames = 0;
  bool reported = false;
  bool shown = false;
  // Runs once per frame and moves through two one-way flags: reported is set when the page is
  // ready, shown at the start of the next call.
  auto ui = [&](gui_core::Ui& root) {
    // The frame that reported readiness has been presented: tests take their screenshots now.
    if (reported && !shown) {
      shown = true;
      std::fprintf(stderr, "glyph sheet: shown\n");
    }
    if (icons) {
      icon_sheet(root);
    } else {
      // page can't be null here: without --icons, main has already returned if no page was chosen.
      text_page(root, *page);
    }
    ++frames;
    const auto stats = ctx.font_atlas_stats();
    // Waits for at least the third frame and for the atlas to finish rebuilding, so the glyph
    // count and atlas figures describe a settled state.
    if (!reported && frames >= 3 && !stats.rebuilding) {
      reported = true;
      if (page != nullptr) std::fprintf(stderr, "glyph sheet: missing glyphs %zu\n", missing_glyphs(ctx, *page));
      std::fprintf(stderr, "glyph sheet: atlas %zux%zu, %zu glyphs, %zu faces, built in %.1f ms\n", stats.width,
                   stats.height, stats.glyphs, stats.faces, stats.build_seconds * 1000.0);
      std::fprintf(stderr, "glyph sheet: ready\n");
    }
    // Keeps frames coming without any input until the readiness lines are out. If the atlas is
    // settled by frame 3, "ready" is printed in that frame and "shown" in frame 4, and these
    // requests stop at frame 6.
    if (!shown || frames < 6) ctx.request_repaint_after(0.05);
    if (quit_after > 0.0 &&
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() >= quit_after) {
      s.stop();
    }
    // The time limit is only tested while a frame is drawn, so a still page has to keep asking for
    // frames or it would never quit. Without a positive limit, the window stays until it is
    // closed.
    if (quit_after > 0.0) ctx.request_repaint_after(0.2);
  };
  if (auto done = s.run(ui); !done) {
    std::fprintf(stderr, "glyph sheet: %s\n", done.error().message().c_str());
    return 1;
  }
  return 0;
}
