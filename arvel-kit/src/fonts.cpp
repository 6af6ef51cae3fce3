/*
 * Edits the font set of a GUI context so that the kit's text, CJK scripts and score symbols have
 * glyphs. install puts one Inter weight at the head of the proportional, emphasis and button
 * families, then appends a CJK face if one can be loaded; register_music_font is a separate step
 * for the score glyphs. Both installers and the CJK step copy the context's current definitions,
 * change the copy and hand it back with set_fonts, so a failure before that call leaves the
 * context's fonts as they were. List order within a family is the fallback order.
 */
#include "arvel_kit/fonts.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "arvel_kit/cjk_font.hpp"

namespace tamborix_embedded {
std::span<const std::uint8_t> inter_400();
std::span<const std::uint8_t> inter_500();
std::span<const std::uint8_t> inter_600();
std::span<const std::uint8_t> bravura();
}  // namespace tamborix_embedded

namespace arvel_kit::fonts {
namespace {

using gui_core::FontFamily;

// register_music_font fails if the font lacks one of these, so adding an entry makes that glyph
// mandatory. Keep the array size equal to the list: a larger size would append zero code points,
// which would then be checked too.
constexpr std::array<char32_t, 28> kScoreGlyphs = {
    0xE069,                                                                  // percussion clef
    0xE080, 0xE081, 0xE082, 0xE083, 0xE084, 0xE085, 0xE086, 0xE087, 0xE088, 0xE089,  // time-signature digits
    0xE0A3, 0xE0A4, 0xE0A9, 0xE0DB,                                          // note heads
    0xE1D5,                                                                  // the tempo mark's quarter note
    0xE240, 0xE241, 0xE242, 0xE243, 0xE244, 0xE245,                          // flags up and down
    0xE4E3, 0xE4E4, 0xE4E5, 0xE4E6, 0xE4E7, 0xE4E8,                          // rests, whole to 32nd
};

// Text styles that the kit draws from the first frame on.
constexpr std::array<float, 5> kKitSizes = {11.0f, 12.0f, 13.0f, 14.0f, 16.0f};

// Erasing first keeps a name unique and makes a repeated call harmless: {A, B} with B added in
// front becomes {B, A}, not {B, A, B}. A family without a list gets an empty one from operator[].
void add_front(gui_core::FontDefinitions& d, FontFamily family, std::string name) {
  auto& list = d.families[family];
  std::erase(list, name);
  list.insert(list.begin(), std::move(name));
}

void add_back(gui_core::FontDefinitions& d, FontFamily family, std::string name) {
  auto& list = d.families[family];
  std::erase(list, name);
  list.push_back(std::move(name));
}

void add_face(gui_core::FontDefinitions& d, gui_core::FontId f) {
  if (std::find(d.faces.begin(), d.faces.end(), f) == d.faces.end()) d.faces.push_back(f);
}

}  // namespace

FontFamily button_family() { return gui_core::font_family(kButtonFamily); }
FontFamily emphasis_family() { return gui_core::font_family(kEmphasisFamily); }
FontFamily music_family() { return gui_core::font_family(kMusic); }

// The comparison is exact, so 450 matches no branch, leaves the span empty and ends in
// InvalidInput. An embedded font with no bytes takes the same error path.
std::expected<gui_core::FontData, gui_core::Error> inter_instance(float weight) {
  std::span<const std::uint8_t> bytes;
  if (weight == 400.0f) bytes = tamborix_embedded::inter_400();
  if (weight == 500.0f) bytes = tamborix_embedded::inter_500();
  if (weight == 600.0f) bytes = tamborix_embedded::inter_600();
  if (bytes.empty()) {
    return std::unexpected(gui_core::Error{gui_core::ErrorKind::InvalidInput, "no Inter instance at that weight"});
  }
  return gui_core::FontData::borrow(bytes);
}

std::span<const std::uint8_t> bravura_bytes() { return tamborix_embedded::bravura(); }
std::span<const char32_t> score_code_points() { return kScoreGlyphs; }

// Replaces the families only; the sizes of both styles stay, and small, body and monospace are
// left alone.
void assign_text_style_families(gui_core::Style& style) {
  style.text_styles.button.family = button_family();
  style.text_styles.heading.family = emphasis_family();
}

gui_core::FontId heading_font_id(const gui_core::Ui& ui, float size) { return heading_font_id(ui.style(), size); }

// An override font replaces the family but not the size, which stays the one the caller asked for.
gui_core::FontId heading_font_id(const gui_core::Style& s, float size) {
  if (s.override_font) return {size, s.override_font->family};
  return {size, s.text_styles.heading.family};
}

std::expected<void, gui_core::Error> install(gui_core::Context& ctx, std::uint8_t language) {
  gui_core::FontDefinitions d = ctx.font_definitions();
  // Copied before the loop below puts Inter into this very list; a reference would show the
  // changed list and give Inter itself a fallback alias.
  const std::vector<std::string> stock = d.families[FontFamily::Proportional];
  struct Weight {
    std::string_view name;
    float weight;
    FontFamily family;
  };
  const Weight weights[] = {{kInterRegular, 400.0f, FontFamily::Proportional},
                            {kInterEmphasis, 600.0f, emphasis_family()},
                            {kInterButton, 500.0f, button_family()}};
  for (const auto& w : weights) {
    auto data = inter_instance(w.weight);
    if (!data) return std::unexpected(data.error());
    d.font_data.insert_or_assign(std::string(w.name), *data);
    add_front(d, w.family, std::string(w.name));
  }
  // The button and emphasis families get the stock fonts behind Inter, under prefixed names that
  // carry the same data. A stock name without data is skipped, so no family list gains an alias
  // that leads nowhere.
  for (const auto& name : stock) {
    auto it = d.font_data.find(name);
    if (it == d.font_data.end()) continue;
    const std::string fallback = std::string(kFallbackPrefix) + name;
    d.font_data.insert_or_assign(fallback, it->second);
    add_back(d, button_family(), fallback);
    add_back(d, emphasis_family(), fallback);
  }
  ctx.write_style([](gui_core::StyleSlots& slots) {
    // Each slot gets a fresh copy instead of an edit in place, because the shared style may still
    // be held elsewhere. An empty slot starts from a default Style.
    for (gui_core::StylePtr* slot : {&slots.dark, &slots.light}) {
      auto copy = std::make_shared<gui_core::Style>(*slot ? **slot : gui_core::Style{});
      assign_text_style_families(*copy);
      *slot = std::move(copy);
    }
  });
  // Read after write_style, so that the button and heading ids added below carry the new families.
  const auto style = ctx.style();
  for (float size : kKitSizes) {
    add_face(d, {size, FontFamily::Proportional});
    add_face(d, {size, button_family()});
  }
  const auto& ts = style->text_styles;
  for (auto f : {ts.small, ts.body, ts.monospace, ts.button, ts.heading}) add_face(d, f);
  ctx.set_fonts(std::move(d));
  // Has to follow set_fonts, since it starts from the context's own definitions. Its result is
  // dropped on purpose: without a CJK font, install still succeeds.
  install_cjk_fallback(ctx, language);
  return {};
}

bool install_cjk_fallback(gui_core::Context& ctx, std::uint8_t language) {
  const auto bytes = cjk_font::bytes();
  // Nothing found: no empty font data; those scripts show the fallback glyph.
  if (bytes.empty()) return false;
  auto data = gui_core::FontData::borrow(bytes, cjk_font::face_index(bytes, language));
  if (!data) {
    std::fprintf(stderr, "arvel-kit: CJK font not used: %s\n", data.error().message().c_str());
    return false;
  }
  gui_core::FontDefinitions d = ctx.font_definitions();
  d.font_data.insert_or_assign(std::string(kCjk), *data);
  // Added at the back, so the CJK face serves only characters that the earlier fonts in a family
  // lack.
  for (FontFamily f : {FontFamily::Proportional, FontFamily::Monospace, button_family(), emphasis_family()}) {
    add_back(d, f, std::string(kCjk));
  }
  ctx.set_fonts(std::move(d));
  return true;
}

std::expected<void, gui_core::Error> register_music_font(gui_core::Context& ctx) {
  auto data = gui_core::FontData::borrow(bravura_bytes());
  if (!data) return std::unexpected(data.error());
  // Checked before the context is touched, so a font with gaps is refused as a whole. The error
  // names just the first missing code point, for example U+E0A3.
  auto missing = gui_core::missing_code_points(data->bytes, 0, kScoreGlyphs);
  if (!missing) return std::unexpected(missing.error());
  if (!missing->empty()) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(missing->front()));
    return std::unexpected(gui_core::Error{gui_core::ErrorKind::InvalidInput,
                                           std::string("the music font has no glyph ") + hex});
  }
  gui_core::FontDefinitions d = ctx.font_definitions();
  d.font_data.insert_or_assign(std::string(kMusic), *data);
  add_front(d, music_family(), std::string(kMusic));
  ctx.set_fonts(std::move(d));
  return {};
}

}  // namespace arvel_kit::fonts
