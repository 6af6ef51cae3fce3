// Painting the laid-out score: paper, header, staves, notes in the music font,
// then the pointer's feedback, the playhead and the rubber band over them.

#include <array>
#include <charconv>
#include <cmath>

#include "app_state/catalog.hpp"
#include "app_views/labels.hpp"
#include "app_views/palette.hpp"
#include "app_views/score/interact.hpp"
#include "app_views/score/view.hpp"
#include "arvel_kit/dialogs/surface/card.hpp"
#include "arvel_kit/fonts.hpp"
#include "arvel_kit/primitives/paint.hpp"
#include "arvel_kit/primitives/text.hpp"
#include "drum_score/notation.hpp"
#include "engine/domain/notation.hpp"

namespace app::views::score {
namespace {

namespace kit = arvel_kit;
namespace notation = engine::domain::notation;
using engine::domain::layout::MeasureLayout;
using engine::domain::rhythm::NoteheadKind;
using engine::domain::rhythm::NoteMark;
using gui_core::CornerRadius;
using gui_core::FontFamily;
using gui_core::FontId;
using gui_core::Painter;
using gui_core::Rect;
using gui_core::Stroke;
using gui_core::Vec2;

// SMuFL code points.
constexpr char32_t kPercussionClef = 0xE069;
// The digits 0 to 9 follow one another from here, which digits() relies on.
constexpr char32_t kTimeSigDigit0 = 0xE080;
// The kind of a rest is added to this code point, so the order of that enum must match the order
// of the rest glyphs.
constexpr char32_t kRestWhole = 0xE4E3;
// Flags come in pairs, up then down, for each further flag; paint_measure() computes the others
// from this one.
constexpr char32_t kFlag8thUp = 0xE240;
constexpr char32_t kNoteheadHalf = 0xE0A3;
constexpr char32_t kNoteheadBlack = 0xE0A4;
constexpr char32_t kNoteheadX = 0xE0A9;
constexpr char32_t kNoteheadDiamond = 0xE0DB;
constexpr char32_t kQuarterNote = 0xE1D5;

// Encodes one code point as UTF-8, with the leading byte telling the length. The music glyphs used
// here take the three-byte branch: 0xE0A4 becomes EE 82 A4. The input is expected to be a valid
// code point and is not checked.
std::string utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

Color32 rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return Color32::from_rgb(r, g, b); }
Color32 rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  return Color32::from_rgba_unmultiplied(r, g, b, a);
}

// Places a glyph by its baseline, the reference line of music fonts. A galley is positioned by its
// top, so the ascent is taken off at.y. The alignment shifts x by none, half or all of the
// measured width.
void glyph_at(Painter& p, std::string_view glyph, GlyphAlign align, Color32 colour, Vec2 at, float size) {
  const FontId font{size, kit::fonts::music_family()};
  const gui_core::GalleyPtr g = p.layout_no_wrap(glyph, font, colour);
  const float w = g->size().x;
  const float dx = align == GlyphAlign::centre ? w * 0.5F : align == GlyphAlign::right ? w : 0.0F;
  p.galley({at.x - dx, at.y - p.ctx().font_ascent(font)}, g, std::nullopt);
}

void vline(Painter& p, float x, float y0, float y1, float width, Color32 c) {
  p.line_segment({x, y0}, {x, y1}, Stroke{width, c});
}
void hline(Painter& p, float y, float x0, float x1, float width, Color32 c) {
  p.line_segment({x0, y}, {x1, y}, Stroke{width, c});
}

// Cymbals and hats write cross heads; drums black ones.
char32_t piece_head(drum_score::DrumKitPiece piece) {
  return engine::domain::rhythm::notehead(piece) == NoteheadKind::cross ? kNoteheadX : kNoteheadBlack;
}

// Must stay the same formula as head_y in interact.cpp: the ghost's height is computed there and
// the drag preview's here, and both should land on the same lines.
float head_y(const MeasureLayout& m, drum_score::DrumKitPiece piece, float s) {
  return m.staff_bottom - 0.5F * s * static_cast<float>(drum_score::notation::staff_step(piece));
}

// What the painting steps share during one call of paint(). It holds references only and must not
// outlive that call. at() turns layout coordinates into screen coordinates.
struct Frame {
  Painter& p;
  const ScoreLayout& layout;
  const state::ViewModel& model;
  const state::UiState& view;
  const ScorePalette& pal;
  Vec2 origin;
  float s;
  Vec2 at(float x, float y) const { return {origin.x + x, origin.y + y}; }
};

// The painter is passed apart from the frame's own, because a dragged note is drawn with a faded
// one and its marks must fade with it. Sizes grow with the line spacing; stroke widths are fixed.
void paint_marks(Frame& f, Painter& p, const SpelledNote& note, Vec2 c, Color32 colour) {
  const float s = f.s;
  for (NoteMark mark : note.marks) {
    switch (mark) {
      case NoteMark::accent: {
        // On the stem's side, clear of the other voice.
        const float cy = note.stem_down ? c.y + 1.25F * s : c.y - 1.25F * s;
        const Stroke st{1.35F, colour};
        // The two strokes meet at the right, which gives a wedge open to the left.
        p.line_segment({c.x - 0.42F * s, cy - 0.22F * s}, {c.x + 0.42F * s, cy}, st);
        p.line_segment({c.x - 0.42F * s, cy + 0.22F * s}, {c.x + 0.42F * s, cy}, st);
        break;
      }
      case NoteMark::ghost:
        // One curve of three segments is mirrored by the sign, giving a bracket on either side of
        // the head.
        for (float side : {-1.0F, 1.0F}) {
          p.path({{c.x + side * 0.72F * s, c.y - 0.44F * s},
                  {c.x + side * 0.88F * s, c.y - 0.16F * s},
                  {c.x + side * 0.88F * s, c.y + 0.16F * s},
                  {c.x + side * 0.72F * s, c.y + 0.44F * s}},
                 false, {}, Stroke{1.15F, colour});
        }
        break;
      case NoteMark::open:
        p.circle_stroke({c.x, c.y - 1.15F * s}, 0.28F * s, Stroke{1.25F, colour});
        break;
      case NoteMark::rimshot:
        p.line_segment({c.x - 0.68F * s, c.y + 0.4624F * s}, {c.x + 0.68F * s, c.y - 0.4624F * s},
                       Stroke{1.4F, colour});
        break;
      case NoteMark::side_stick:
        p.circle_stroke(c, 0.62F * s, Stroke{1.2F, colour});
        break;
      case NoteMark::bell:
        break;
      case NoteMark::choke: {
        const Vec2 m{c.x, c.y - 1.15F * s};
        const Stroke st{1.3F, colour};
        p.line_segment({m.x - 0.28F * s, m.y}, {m.x + 0.28F * s, m.y}, st);
        p.line_segment({m.x, m.y - 0.28F * s}, {m.x, m.y + 0.28F * s}, st);
        break;
      }
    }
  }
}

// Holds only once the drag has moved, so a mere press does not fade the note.
bool dragged(const state::UiState& view, const std::string& id) {
  if (!view.score_drag || !view.score_drag->moved) return false;
  const auto& hits = view.score_drag->hits;
  return std::any_of(hits.begin(), hits.end(), [&](const auto& h) { return h.first == id; });
}

void paint_note(Frame& f, const SpelledNote& note) {
  const float s = f.s;
  const bool selected = f.view.selection.contains(note.id);
  // A painter of its own for this note; the frame's painter keeps its full opacity for the next
  // one.
  Painter p = dragged(f.view, note.id) ? f.p.with_opacity(0.32F) : f.p;
  const Vec2 c = f.at(note.x, note.y);
  Color32 colour;
  // Selection comes before the ghost articulation, which comes before the normal ink. The normal
  // ink carries a little of the piece's colour, taken at full strength on dark paper and darkened
  // on light.
  if (selected) {
    colour = f.pal.selection;
    p.circle_filled(c, 0.92F * s, f.pal.selection.gamma_multiply(0.24F));
    p.circle_stroke(c, 0.92F * s, Stroke{1.6F, f.pal.selection});
  } else if (note.articulation == drum_score::DrumArticulation::ghost) {
    colour = f.pal.muted_ink;
  } else {
    colour = kit::color::mix(f.pal.ink, kit_piece_colour(note.piece, f.pal.dark), f.pal.dark ? 0.22F : 0.14F);
  }
  // The cross is the default for each kind that is neither normal nor diamond. Whether the note is
  // filled matters for the normal head only.
  char32_t head = kNoteheadX;
  if (note.head == NoteheadKind::normal) head = note.filled ? kNoteheadBlack : kNoteheadHalf;
  if (note.head == NoteheadKind::diamond) head = kNoteheadDiamond;
  // In SMuFL fonts the font size equals the height of a five-line staff, hence four line spacings
  // here and for the other score glyphs.
  glyph_at(p, utf8(head), GlyphAlign::centre, colour, c, 4.0F * s);

  // Undoes the step to find the bottom line from the note itself, without needing its measure.
  const float bottom = f.origin.y + note.y + 0.5F * s * static_cast<float>(note.staff_step);
  // The top line is step 8, so step 9 rests on it and step 10 is the first to need a ledger line,
  // five spacings above the bottom line. Below the staff, step -1 hangs from the bottom line and
  // -2 is the first to need one. One line is drawn, also for notes further out.
  if (note.staff_step >= 10) hline(p, bottom - 5.0F * s, c.x - 0.95F * s, c.x + 0.95F * s, 1.1F, f.pal.staff);
  if (note.staff_step < -1) hline(p, bottom + s, c.x - 0.95F * s, c.x + 0.95F * s, 1.1F, f.pal.staff);
  paint_marks(f, p, note, c, colour);
}

// Each decimal digit becomes its own glyph: 12 gives 0xE081 and 0xE082, encoded one after the
// other.
std::string digits(std::uint8_t n) {
  std::string out;
  for (char d : std::to_string(n)) out += utf8(kTimeSigDigit0 + static_cast<char32_t>(d - '0'));
  return out;
}

// Paints from back to front: highlight, number, beat grid, staff, signs, rests, stems, beams,
// flags. The notes come last, so that the heads lie over the ends of their stems.
void paint_measure(Frame& f, const MeasureLayout& m, bool playing_here) {
  Painter& p = f.p;
  const float s = f.s;
  const float left = f.origin.x + m.x_left;
  const float right = f.origin.x + m.x_right;
  const float top = f.origin.y + m.y_top;
  const float bottom = f.origin.y + m.y_bottom;
  const float staff_top = f.origin.y + m.staff_top;
  const float staff_bottom = f.origin.y + m.staff_bottom;
  const float content_left = f.origin.x + m.content_left;
  // The floor keeps the beat lines running from left to right when a bar has no room for its
  // content.
  const float content_width = std::max(m.content_right - m.content_left, 1.0F);

  if (playing_here) {
    p.rect_filled({{left, top + 8.0F}, {right, bottom - 6.0F}}, CornerRadius::same(4), f.pal.playing_bar);
  }
  kit::text::paint_aligned(p, kit::Anchor{kit::Align::Min, kit::Align::Max}, std::to_string(m.number),
                           FontId{9.5F, FontFamily::Monospace}, {left + 4.0F, staff_top - 2.1F * s},
                           playing_here ? f.pal.selection : f.pal.muted_ink);
  // A numerator of 0 counts as one beat, since it divides below. With 4 beats and a width of 200
  // the lines fall at 0, 50, 100 and 150; the end of the bar gets none.
  const std::uint8_t beats = std::max<std::uint8_t>(f.layout.numerator, 1);
  for (std::uint8_t i = 0; i < beats; ++i) {
    const float x = content_left + static_cast<float>(i) / static_cast<float>(beats) * content_width;
    vline(p, x, staff_top - 0.35F * s, staff_bottom + 0.35F * s, 0.8F, f.pal.grid);
  }
  for (int j = 0; j < 5; ++j) hline(p, staff_top + static_cast<float>(j) * s, left, right, 1.0F, f.pal.staff);
  vline(p, left, staff_top, staff_bottom, 1.1F, f.pal.barline);
  vline(p, right, staff_top, staff_bottom, 1.1F, f.pal.barline);
  if (m.first_in_system) {
    glyph_at(p, utf8(kPercussionClef), GlyphAlign::centre, f.pal.ink, {left + 1.35F * s, staff_top + 2.0F * s},
             4.0F * s);
  }
  if (m.first_in_score) {
    // The numerator is set on the second line from the top and the denominator on the fourth, so
    // each fills its half of the staff.
    glyph_at(p, digits(f.layout.numerator), GlyphAlign::centre, f.pal.ink, {left + 3.55F * s, staff_top + s},
             4.0F * s);
    glyph_at(p, digits(f.layout.denominator), GlyphAlign::centre, f.pal.ink,
             {left + 3.55F * s, staff_top + 3.0F * s}, 4.0F * s);
  }
  for (const auto& rest : m.rests) {
    glyph_at(p, utf8(kRestWhole + static_cast<char32_t>(rest.kind)), GlyphAlign::centre, f.pal.muted_ink,
             f.at(rest.x, rest.y), 4.0F * s);
  }
  for (const auto& stem : m.stems) {
    // Several hits can share a stem; one selected hit is enough to colour all of it.
    const bool selected = std::any_of(stem.hit_ids.begin(), stem.hit_ids.end(),
                                      [&](const std::string& id) { return f.view.selection.contains(id); });
    // The stem grows with the staff but stays at least 1.1 wide: a spacing of 10 gives 1.15, while
    // 8 would give only 0.92.
    vline(p, f.origin.x + stem.x, f.origin.y + stem.y_start, f.origin.y + stem.y_end, std::max(0.115F * s, 1.1F),
          selected ? f.pal.selection : f.pal.ink);
  }
  // Half the thickness, since a beam extends equally above and below its line. A spacing of 10
  // gives 1.7; small staves stop at 1.3.
  const float half = std::max(0.34F * s, 2.6F) / 2.0F;
  for (const auto& beam : m.beams) {
    const Vec2 a = f.at(beam.x_start, beam.y_start);
    const Vec2 b = f.at(beam.x_end, beam.y_end);
    // The corners are shifted straight up and down, not across the slope, so a slanted beam still
    // ends vertically at its stems.
    p.path({{a.x, a.y - half}, {b.x, b.y - half}, {b.x, b.y + half}, {a.x, a.y + half}}, true, f.pal.ink, {});
  }
  for (const auto& flag : m.flags) {
    // One flag gives 0, two give 1, and three or more share 2. Two flags pointing down thus become
    // 0xE240 + 2 + 1 = 0xE243.
    const char32_t k = flag.count <= 1 ? 0 : flag.count == 2 ? 1 : 2;
    glyph_at(p, utf8(kFlag8thUp + 2 * k + (flag.down ? 1 : 0)), GlyphAlign::left, f.pal.ink,
             f.at(flag.x - 0.06F * s, flag.y), 4.0F * s);
  }
  for (const SpelledNote& note : m.notes) paint_note(f, note);
}

// The ghost's musical position: "Bar 3 · 2.50 · Snare".
std::string ghost_label(const state::ViewModel& model, const state::HoverGhost& ghost) {
  const engine::domain::BarBeat at = model.project.bar_beat_at(ghost.time_ms);
  char beat[32];
  // to_chars ignores the locale, so the decimal sign is always a point. It writes no closing null,
  // which is why the text is built from the start and end pointers.
  const auto end = std::to_chars(beat, beat + sizeof beat, at.beat, std::chars_format::fixed, 2).ptr;
  return "Bar " + std::to_string(at.bar) + " \u00b7 " + std::string(beat, end) + " \u00b7 " +
         std::string(kit_piece_label(model.language, ghost.piece));
}

void paint_ghost(Frame& f, const state::HoverGhost& ghost) {
  // The ghost stores the index of its measure and not a pointer, so an index that the current
  // layout lacks is skipped.
  if (ghost.measure >= f.layout.measures.size()) return;
  const MeasureLayout& m = f.layout.measures[ghost.measure];
  Painter& p = f.p;
  const float s = f.s;
  const Color32 colour = kit_piece_colour(ghost.piece, f.pal.dark);
  const Vec2 c = f.at(ghost.x, ghost.y);
  p.circle_filled(c, 0.72F * s, colour.gamma_multiply(0.18F));
  glyph_at(p, utf8(piece_head(ghost.piece)), GlyphAlign::centre, colour.gamma_multiply(0.75F), c, 4.0F * s);

  const FontId font{10.0F, FontFamily::Monospace};
  const gui_core::GalleyPtr text = p.layout_no_wrap(ghost_label(f.model, ghost), font, f.pal.ink);
  // Six units of padding on each side; the text below starts at the same 6.
  const float w = text->size().x + 12.0F;
  // The chip stays inside the bar; the left edge wins when the bar is too narrow.
  const float left =
      std::max(std::min(c.x - w / 2.0F, f.origin.x + m.x_right - w - 4.0F), f.origin.x + m.x_left + 4.0F);
  const Rect chip = Rect::from_min_size({left, f.origin.y + m.staff_top - 3.1F * s}, {w, 17.0F});
  p.rect(chip, CornerRadius::same(4), kit::color::mix(f.pal.paper, colour, 0.2F),
         Stroke{1.0F, colour.gamma_multiply(0.65F)}, gui_core::StrokeKind::Inside);
  p.galley({chip.min.x + 6.0F, chip.center().y - text->size().y / 2.0F}, text, std::nullopt);
}

// Needs an active drag: paint() calls it only after testing that one exists and has moved.
void paint_drag_preview(Frame& f) {
  Painter& p = f.p;
  const float s = f.s;
  for (const state::HitPlacement& place : drag_placements(*f.view.score_drag, f.model.project.score)) {
    const auto spot = notation::position_for_time(f.layout, static_cast<double>(place.start_ms));
    // A hit dragged to a time without a place in the layout gets no preview, but the others are
    // still drawn.
    if (!spot) continue;
    const Vec2 c = f.at(spot->second, head_y(*spot->first, place.piece, s));
    p.circle_filled(c, 0.82F * s, f.pal.selection.gamma_multiply(0.28F));
    p.circle_stroke(c, 0.82F * s, Stroke{1.5F, f.pal.selection});
    glyph_at(p, utf8(piece_head(place.piece)), GlyphAlign::centre, f.pal.selection, c, 4.0F * s);
  }
}

// Finds the measure and x from the playback time, so the playhead moves from system to system by
// itself. It is drawn whether or not playback is running.
void paint_playhead(Frame& f, Rect clip) {
  const auto spot = notation::position_for_time(f.layout, static_cast<double>(f.model.project.playbackPositionMs));
  if (!spot) return;
  const MeasureLayout& m = *spot->first;
  const float top = f.origin.y + m.y_top;
  const float bottom = f.origin.y + m.y_bottom;
  // Compares the ends of the line as drawn, not of the measure, with the visible range.
  if (bottom - 10.0F < clip.min.y || top + 14.0F > clip.max.y) return;
  const float x = f.origin.x + spot->second;
  // A wide faint line under the narrow one gives the playhead a soft edge.
  vline(f.p, x, top + 14.0F, bottom - 10.0F, 4.5F, f.pal.selection.gamma_multiply(0.22F));
  vline(f.p, x, top + 14.0F, bottom - 10.0F, 1.6F, f.pal.selection);
  f.p.path({{x - 5.0F, top + 13.0F}, {x + 5.0F, top + 13.0F}, {x, top + 20.0F}}, true, f.pal.selection, {});
}

// The band can be pulled in any direction, so the corners are sorted first. It is kept in layout
// coordinates and stays with the score when the origin moves.
void paint_rubber_band(Frame& f, const state::MarqueeSelection& band) {
  const Vec2 a = f.at(band.press.x, band.press.y);
  const Vec2 b = f.at(band.current.x, band.current.y);
  const Rect r{{std::min(a.x, b.x), std::min(a.y, b.y)}, {std::max(a.x, b.x), std::max(a.y, b.y)}};
  f.p.rect(r, CornerRadius::same(2), f.pal.selection.gamma_multiply(0.14F), Stroke{1.1F, f.pal.selection},
           gui_core::StrokeKind::Inside);
}

}  // namespace

// Ivory is tested before the theme, so it looks the same under a dark theme, apart from the
// accent, and reports itself as not dark. The lists are filled by position: a new or moved field
// in ScorePalette means changing all three.
ScorePalette palette(const arvel_kit::Theme& theme, state::PaperStyle paper) {
  const auto accent_at = [&](std::uint8_t a) { return kit::surface::with_alpha(theme.accent, a); };
  if (paper == state::PaperStyle::studio_ivory) {
    return {rgb(251, 248, 240), rgb(218, 211, 196), rgb(24, 27, 34),   rgb(104, 108, 118),
            rgb(138, 134, 126), rgb(66, 68, 76),    rgba(120, 114, 102, 34), accent_at(26),
            theme.accent,       rgb(217, 119, 6),   false};
  }
  if (theme.dark) {
    return {rgb(18, 22, 30),    theme.border,    rgb(236, 241, 248),      rgb(142, 154, 174),
            rgb(82, 94, 114),   rgb(122, 136, 158), rgba(148, 163, 184, 24), accent_at(22),
            theme.accent,       rgb(251, 191, 36), true};
  }
  return {rgb(255, 255, 255), theme.border,   rgb(22, 26, 34),         rgb(108, 115, 128),
          rgb(154, 160, 170), rgb(76, 82, 94), rgba(100, 111, 130, 26), accent_at(20),
          theme.accent,       rgb(217, 119, 6), false};
}

// Takes the line spacing instead of a font size, so that callers outside this file get glyphs in
// proportion to the score.
void paint_glyph(Painter& painter, std::string_view glyph, GlyphAlign align, Color32 colour, float x, float y,
                 float line_spacing) {
  glyph_at(painter, glyph, align, colour, {x, y}, 4.0F * line_spacing);
}

// Paints in layers, each over the one before: paper, header, the visible systems, the closing bar
// line, then feedback and playhead. It only reads the view state. With placeholder set, the title
// is muted and both the playing bar and the playhead are left out.
void paint(Painter& painter, Rect clip, const ScoreLayout& layout, const state::ViewModel& model,
           const state::UiState& view, const ScorePalette& pal, Vec2 origin, float height, bool placeholder) {
  // A clipped copy, used by every step through the frame; the caller's painter is not changed.
  Painter p = painter.with_clip(clip);
  const float s = layout.config.staff_spacing;
  Frame f{p, layout, model, view, pal, origin, s};
  const float top = origin.y;
  const float left = origin.x + layout.config.margin;
  const float right = origin.x + layout.width - layout.config.margin;

  p.rect_filled(Rect::from_min_size(origin, {layout.width, height}), {}, pal.paper);

  // A title that is empty or only blanks counts as missing and gets the catalog's text. Only a
  // placeholder is muted, not an untitled score.
  const bool untitled = placeholder || layout.title.find_first_not_of(" \t\r\n") == std::string::npos;
  const std::string_view title = untitled ? state::app_catalog(model.language).text("menu.view_score")
                                          : std::string_view(layout.title);
  const Color32 title_colour = placeholder ? pal.muted_ink : pal.ink;
  kit::text::paint_aligned(p, kit::Anchor::left_top(), title, FontId{15.0F, FontFamily::Proportional},
                           {left, top + 9.0F}, title_colour);
  // Right-aligned, so its left edge depends on the number. It must be painted first, because the
  // quarter note before it is placed from the returned rectangle. The tempo is rounded: 119.6
  // shows as 120.
  const Rect tempo = kit::text::paint_aligned(
      p, kit::Anchor{kit::Align::Max, kit::Align::Min},
      "= " + std::to_string(static_cast<long long>(std::lround(layout.tempo_bpm))),
      FontId{11.0F, FontFamily::Monospace}, {right, top + 11.0F}, pal.muted_ink);
  glyph_at(p, utf8(kQuarterNote), GlyphAlign::centre, title_colour, {tempo.min.x - 8.0F, top + 20.0F}, 16.0F);
  hline(p, top + 31.0F, left, right, 1.0F, kit::color::scale_linear(pal.border, 0.5F));

  const bool playing = model.project.playing && !placeholder;
  std::optional<std::uint64_t> playing_measure;
  if (playing) {
    if (const auto spot = notation::position_for_time(layout, static_cast<double>(model.project.playbackPositionMs))) {
      playing_measure = spot->first->index;
    }
  }
  for (const auto& system : layout.systems) {
    // Systems out of sight are skipped. The extra 40 units leave room for anything drawn beyond a
    // system's own bounds.
    if (origin.y + system.y_bottom < clip.min.y - 40.0F || origin.y + system.y_top > clip.max.y + 40.0F) {
      continue;
    }
    for (std::uint64_t i = system.first_measure; i < system.end_measure && i < layout.measures.size(); ++i) {
      // When nothing is playing the optional is empty and equals no index, so no bar is
      // highlighted.
      paint_measure(f, layout.measures[i], playing_measure == i);
    }
  }
  // The closing bar line, a thin stroke and 4 units to its right a thick one, which covers the
  // last measure's ordinary right bar line.
  if (!layout.measures.empty()) {
    const MeasureLayout& last = layout.measures.back();
    const float x = origin.x + last.x_right;
    vline(p, x - 4.0F, origin.y + last.staff_top, origin.y + last.staff_bottom, 1.1F, pal.barline);
    vline(p, x, origin.y + last.staff_top, origin.y + last.staff_bottom, 3.0F, pal.ink);
  }

  // Once a drag has moved, the preview replaces the ghost, so that two candidate positions are
  // never shown together.
  const bool moved = view.score_drag && view.score_drag->moved;
  if (view.hover_ghost && !moved) paint_ghost(f, *view.hover_ghost);
  if (moved) paint_drag_preview(f);
  if (!placeholder) paint_playhead(f, clip);
  if (view.rubber_band) paint_rubber_band(f, *view.rubber_band);
}

}  // namespace app::views::score
