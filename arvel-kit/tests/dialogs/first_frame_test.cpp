// Every kit dialog under the program's pass model: the first frame that shows
// it shows all of it at its final place, nothing shows before the card does,
// and the text fades with the card while it enters.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "../components/kit_frame.hpp"
#include "arvel_kit/components/button.hpp"
#include "arvel_kit/components/modal/widget.hpp"
#include "arvel_kit/dialogs/progress.hpp"
#include "arvel_kit/dialogs/shortcuts.hpp"
#include "arvel_kit/dialogs/startup.hpp"
#include "arvel_kit/dialogs/surface/sheet.hpp"
#include "arvel_kit/dialogs/unsaved.hpp"
#include "arvel_kit/primitives/text.hpp"

namespace arvel_kit {
namespace {

using gui_core::Context;
using gui_core::Id;
using gui_core::Rect;
using gui_core::RectShape;
using gui_core::TextShape;
using gui_core::Ui;
using gui_core::Vec2;
using testing::KitFrame;

// What a frame put on the screen: the texts a person can see (inside their
// clip, not faded out) with where they start, and the dialog's card.
struct Seen {
  // Each entry pairs the text with its position as painted. Positions are compared exactly, so
  // even a small shift between two frames makes them unequal.
  std::vector<std::pair<std::string, Vec2>> texts;
  Rect card = Rect::nothing();
  std::uint8_t card_alpha = 0;
  // The highest alpha among the visible texts, kept apart from the card's alpha so that the fade
  // test can compare the two within one frame.
  std::uint8_t brightest_text = 0;
  // Compares what is shown and where, and leaves both alpha fields out: a frame that differs only
  // in how far it has faded still counts as equal.
  friend bool operator==(const Seen& a, const Seen& b) { return a.texts == b.texts && a.card == b.card; }
};

// Reduces the painted shapes of the last frame to a Seen. Hidden texts are dropped here, so an
// empty texts list means that no text could be read in that frame.
Seen seen(const KitFrame& f) {
  Seen s;
  for (const auto& sh : f.shapes()) {
    // A shape whose clip has no area puts nothing on the screen, so it must count neither as text
    // nor as the card.
    if (!sh.clip.is_positive()) continue;
    if (const auto* t = std::get_if<TextShape>(&sh.kind)) {
      std::uint8_t alpha = 0;
      // A galley can hold sections of different colours. The strongest one decides, so a text is
      // dropped only when all its sections are fully transparent.
      for (const auto& sec : t->galley->sections) alpha = std::max(alpha, t->color_of(sec).a);
      const Rect at = t->galley->rect.translate(t->pos);
      // Overlapping the clip is enough: a text cut off at the edge of a scroll area still counts
      // as seen, one scrolled out completely does not.
      if (alpha == 0 || t->galley->text.empty() || !at.intersect(sh.clip).is_positive()) continue;
      s.texts.emplace_back(t->galley->text, t->pos);
      s.brightest_text = std::max(s.brightest_text, alpha);
    } else if (const auto* r = std::get_if<RectShape>(&sh.kind)) {
      // The card: the largest fill with the dialogs' 12-point corners.
      const bool card = r->blur == 0.0f && r->radius == gui_core::CornerRadius::same(12) && r->fill.a > 0;
      // The is_positive guard matters because the search starts from Rect::nothing(): a negative
      // width times a negative height would otherwise pass for a large area, and no card could
      // beat it.
      const auto area = [](Rect a) { return a.is_positive() ? a.width() * a.height() : 0.0f; };
      // The comparison is strict, so of two equally large fills the one painted first stays the
      // card.
      if (card && area(r->rect) > area(s.card)) {
        s.card = r->rect;
        s.card_alpha = r->fill.a;
      }
    }
  }
  // Sorting makes the comparison independent of paint order. Position is part of the key so that a
  // label appearing twice also lands in a fixed order, top to bottom and then left to right.
  std::sort(s.texts.begin(), s.texts.end(), [](const auto& a, const auto& b) {
    return std::tie(a.first, a.second.y, a.second.x) < std::tie(b.first, b.second.y, b.second.x);
  });
  return s;
}

// One dialog under test. The tests call present once in every pass, as a program would, and
// instant says whether the dialog is expected to appear without an entrance.
struct Dialog {
  const char* name;
  std::function<void(Context&)> present;
  bool instant;
};

// Builds ten entries: three sheet and modal kinds, each with and without an entrance, then four
// ready-made dialogs. They all share one id, which works because the tests give each dialog a new
// KitFrame and so no remembered size or state carries over.
std::vector<Dialog> dialogs() {
  const Id id = Id::from_str("first-frame-dialog");
  // The text is painted with no colour given, so the fade test also covers body content that
  // leaves its colour open.
  auto body_text = [](Ui& ui) {
    ui.painter().galley(ui.cursor(), text::layout_line(ui.painter(), "Body without its own colour",
                                                       {13.0f, gui_core::FontFamily::Proportional}),
                        std::nullopt);
    ui.allocate({200, 40}, gui_core::Sense::hover());
  };
  auto footer_button = [](Ui& ui) {
    ButtonOptions b;
    b.label = "Apply";
    button::show(ui, b);
  };
  std::vector<Dialog> out;
  for (const bool instant : {false, true}) {
    // The closure copies what it needs: it runs after this function has returned, when a reference
    // to id, instant or the two content lambdas would dangle.
    out.push_back({instant ? "instant bare sheet" : "bare sheet",
                   [=](Context& ctx) {
                     SheetOptions o;
                     o.id = id;
                     o.header = SheetBare{true};
                     o.width = 420.0f;
                     o.instant = instant;
                     sheet::present(ctx, o, body_text, footer_button);
                   },
                   instant});
    out.push_back({instant ? "instant titled sheet" : "titled sheet",
                   [=](Context& ctx) {
                     SheetOptions o;
                     o.id = id;
                     o.header = SheetTitled{57, Tone::Info, true, "Tempo", std::string("And metre")};
                     o.width = 420.0f;
                     o.instant = instant;
                     sheet::present(ctx, o, body_text, footer_button);
                   },
                   instant});
    out.push_back({instant ? "instant modal" : "modal",
                   [=](Context& ctx) {
                     ModalOptions o;
                     o.id = id;
                     o.title = "Settings";
                     o.subtitle = "Look and language";
                     o.close_label = "Close";
                     o.width = 440.0f;
                     o.instant = instant;
                     modal::show(ctx, o, body_text, footer_button);
                   },
                   instant});
  }
  // The remaining dialogs get no instant option here; the flag at the end of each entry records
  // what the test expects of them.
  out.push_back({"startup",
                 [=](Context& ctx) {
                   StartupDialogOptions o;
                   o.id = id;
                   o.title = "Tamborix";
                   o.subtitle = "Drum scores from songs";
                   o.actions = {{std::nullopt, "open_song", "Open Song", 57, true},
                                {std::nullopt, "open_project", "Open Project", 51, false}};
                   o.recent = {"/home/alice/Music/song.wav"};
                   o.version = "0.1.13";
                   o.hint = "Drop a file anywhere to open it";
                   o.show_clear_recent = true;
                   startup::present(ctx, o);
                 },
                 true});
  out.push_back({"unsaved changes",
                 [=](Context& ctx) {
                   UnsavedChangesPrompt p;
                   p.id = id;
                   p.reason = unsaved_reason::Custom{"Unsaved Changes", "Continue and discard unsaved changes?"};
                   p.document_name = "groove.tmbx";
                   unsaved::present(ctx, p);
                 },
                 false});
  out.push_back({"progress",
                 [=](Context& ctx) {
                   ProgressDialogOptions o;
                   o.id = id;
                   o.title = "Transcribing";
                   o.progress = 0.4f;
                   o.steps = {{"Decode", ProgressStepState::Done}, {"Separate", ProgressStepState::Active}};
                   o.elapsed = 12.0f;
                   o.cancellable = true;
                   progress::present(ctx, o);
                 },
                 true});
  out.push_back({"shortcuts",
                 [=](Context& ctx) {
                   ShortcutsDialogOptions o;
                   o.id = id;
                   o.groups = {{"Playback & Transport", {{"Space", "Play / Pause transport"}}, 104},
                               {"Score & Groove Editing", {{"Del", "Delete"}}, 82}};
                   o.width = 620.0f;
                   shortcuts::present(o, ctx);
                 },
                 false});
  return out;
}

// Shows each dialog for eight frames, finds the first one with a visible text and requires it to
// equal the last one. A dialog that appears half laid out and then moves or grows fails on that
// comparison.
TEST(DialogFirstFrame, TheFirstFrameThatShowsADialogShowsAllOfItInPlace) {
  // With a limit of two passes a dialog can measure itself in a discarded pass and still appear in
  // the same frame. With a limit of one it cannot, so it may come later but must still be complete
  // when it does.
  for (const std::size_t pass_limit : {2u, 1u}) {
    for (const Dialog& d : dialogs()) {
      KitFrame f(Appearance::Dark, true, pass_limit);  // reduced motion: no entrance
      std::vector<Seen> frames;
      for (int i = 0; i < 8; ++i) {
        f.idle([&](Ui& root) { d.present(root.ctx()); });
        frames.push_back(seen(f));
      }
      const std::string what = std::string(d.name) + (pass_limit == 1 ? ", one pass per frame" : "");
      const auto first = std::find_if(frames.begin(), frames.end(), [](const Seen& s) { return !s.texts.empty(); });
      // This has to stop the test, since first is dereferenced below and must not be the end
      // iterator.
      ASSERT_NE(first, frames.end()) << what;
      if (d.instant && pass_limit == 2) {
        EXPECT_EQ(first, frames.begin()) << what << ": shown in the frame it came";
      }
      EXPECT_EQ(*first, frames.back()) << what << ": complete and at its final place";
      EXPECT_TRUE(first->card.is_positive()) << what << ": the texts have their card behind them";
      // Only the point where a text starts is checked, with half a point of tolerance for rounding
      // at the card's edge.
      for (const auto& [text, at] : first->texts)
        EXPECT_TRUE(first->card.expand(0.5f).contains(at)) << what << ": " << text;
    }
  }
}

// Runs with motion switched on and compares the brightest text with the card in every frame.
// Before the card is painted card_alpha is 0, so a text that shows ahead of it fails as well.
TEST(DialogFirstFrame, TextFadesInWithTheCard) {
  for (const Dialog& d : dialogs()) {
    // Dialogs without an entrance have no fade to follow.
    if (d.instant) continue;
    KitFrame f(Appearance::Dark, false);
    f.script.step = 0.02;
    for (int i = 0; i < 20; ++i) {
      f.idle([&](Ui& root) { d.present(root.ctx()); });
      const Seen s = seen(f);
      // The 1 allows for rounding between two separately scaled alphas. The sum is computed as
      // int, so a card at 255 gives 256 and does not wrap to 0.
      EXPECT_LE(s.brightest_text, s.card_alpha + 1) << d.name << ", frame " << i;
    }
  }
}

}  // namespace
}  // namespace arvel_kit
