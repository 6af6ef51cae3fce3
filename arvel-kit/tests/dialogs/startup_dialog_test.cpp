// The startup dialog driven by scripted input: every way to choose is
// reported exactly once, also when the pass that saw it is thrown away;
// tiles are laid out in pairs; recent rows cut long folders at their start.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "../../src/dialogs/pieces.hpp"
#include "arvel_kit/dialogs/startup.hpp"
#include "arvel_kit/primitives/text.hpp"
#include "dialog_frame.hpp"

namespace arvel_kit {
namespace {

using gui_core::Key;
using gui_core::Vec2;
using gui_core::headless::key;
using gui_core::headless::press;
using gui_core::headless::release;
using testing::text_at;

// The tests work at three levels: the whole dialog through the Startup fixture, the stage alone,
// and a single recent row. The fixture starts from these options, which a test may change before
// any frame, since present gets them anew in each pass. Its frame function gathers one choice per
// pass, and its at function finds where to click in the frame drawn last. The stage and row tests
// skip the dialog, draw into a rectangle of known width and read the text shapes that come out.
StartupDialogOptions options() {
  StartupDialogOptions o;
  o.id = gui_core::Id::from_str("startup-test");
  o.width = 588.0f;
  o.title = "Tamborix";
  o.subtitle = "Drum scores from songs";
  o.actions = {{std::nullopt, "open_song", "Open Song", 57, true}, {std::nullopt, "open_project", "Open Project", 51, false}};
  o.recent = {"/home/alice/Music/song.wav", "/home/alice/b.mid"};
  o.version = "0.1.13";
  o.secondary_label = "";
  o.show_clear_recent = true;
  return o;
}

struct Startup {
  testing::KitFrame f = testing::dialog_frame();
  StartupDialogOptions o = options();
  // present gets a pointer to this and changes it when the checkbox is clicked.
  bool show_on_launch = false;
  bool discard_first_pass = false;
  // One entry per pass of the latest frame: one normally, two when the first pass is discarded.
  std::vector<StartupChoice> passes;

  void frame(std::vector<gui_core::Event> events = {}) {
    passes.clear();
    f.frame(std::move(events), [&](gui_core::Ui&) {
      // Pass 0 alone asks for the discard, so the frame settles on its second pass.
      if (discard_first_pass && f.ctx.pass_index() == 0) f.ctx.request_discard("test");
      passes.push_back(startup::present(f.ctx, o, &show_on_launch));
    });
  }
  Vec2 at(std::string_view text) const {
    const auto p = text_at(f.ctx, text);
    // EXPECT is used because ASSERT needs a function that returns void. If the text is missing,
    // the test is marked as failed and goes on with a default position.
    EXPECT_TRUE(p.has_value()) << text;
    return p.value_or(Vec2{});
  }
};

TEST(StartupDialog, EveryChoiceIsReportedOnceEvenFromADiscardedPass) {
  struct Case {
    const char* what;
    // The input is built from the drawn fixture, because the place to click is not known before
    // that.
    std::function<std::vector<gui_core::Event>(const Startup&)> input;
    StartupChoice want;
  };
  const auto click = [](const char* text) {
    // The pointer is captured by value; a reference would dangle once click has returned.
    return [text](const Startup& s) {
      const Vec2 p = s.at(text);
      return std::vector<gui_core::Event>{press(p), release(p)};
    };
  };
  // The button, Escape and a click outside the dialog at (3, 3) must all give the same dismissed
  // choice.
  const Case cases[] = {
      {"tile", click("Open Project"), StartupChoice::action("open_project")},
      {"recent row", click("b.mid"), StartupChoice::open_recent("/home/alice/b.mid")},
      {"clear", click("Clear"), StartupChoice::clear_recent()},
      {"secondary", click("Try Sample"), StartupChoice::secondary_action()},
      {"dismiss button", click("Start Blank"), StartupChoice::dismissed()},
      {"escape", [](const Startup&) { return std::vector<gui_core::Event>{key(Key::Escape)}; },
       StartupChoice::dismissed()},
      {"click outside", [](const Startup&) { return std::vector<gui_core::Event>{press({3, 3}), release({3, 3})}; },
       StartupChoice::dismissed()},
  };
  for (const Case& c : cases) {
    for (const bool discard : {false, true}) {
      // A new fixture for each round keeps a stored choice from leaking into the next one.
      Startup s;
      s.frame();
      s.frame();
      ASSERT_EQ(s.passes.back(), StartupChoice::none()) << c.what;
      s.discard_first_pass = discard;
      // The argument is worked out before frame runs, so the positions come from the frame drawn
      // above.
      s.frame(c.input(s));
      ASSERT_EQ(s.passes.size(), discard ? 2u : 1u) << c.what;
      // The discarded pass must answer none even though it saw the input. Without a discard, front
      // and back are the same single pass.
      EXPECT_EQ(s.passes.front(), discard ? StartupChoice::none() : c.want) << c.what;
      EXPECT_EQ(s.passes.back(), c.want) << c.what << (discard ? " after a discarded pass" : "");
      // The discard flag is still on for its round, so both passes of this quiet frame run, and
      // the last one must not repeat the choice.
      s.frame();
      EXPECT_EQ(s.passes.back(), StartupChoice::none()) << c.what << ": reported twice";
    }
  }
}

TEST(StartupDialog, FooterTextsAndCheckbox) {
  Startup s;
  // An unset dismiss label does not remove the button; it falls back to "Start Blank".
  s.o.dismiss_label.reset();
  s.frame();
  s.frame();
  EXPECT_TRUE(testing::painted(s.f.ctx, "Start Blank"));
  EXPECT_TRUE(testing::painted(s.f.ctx, "Try Sample"));
  // Clicking the label's text counts as clicking the checkbox.
  const Vec2 box = s.at("Show on launch");
  s.frame({press(box), release(box)});
  EXPECT_TRUE(s.show_on_launch);
  EXPECT_EQ(s.passes.back(), StartupChoice::none()) << "the checkbox is not a choice";

  // Unlike the dismiss label, an unset secondary label takes its button away.
  s.o.secondary_label.reset();
  s.o.dismiss_label = "Close";
  s.o.recent.clear();
  s.frame();
  EXPECT_FALSE(testing::painted(s.f.ctx, "Try Sample"));
  EXPECT_TRUE(testing::painted(s.f.ctx, "Close"));
  EXPECT_FALSE(testing::painted(s.f.ctx, "RECENT")) << "no recent files, no section";
}

TEST(StartupDialog, TilesArePairedAndAnOddLastTileStandsAlone) {
  Startup s;
  // The first member is an optional text painted on the tile; only the third tile has one.
  s.o.actions = {{std::nullopt, "a", "Alpha", 57, true}, {std::nullopt, "b", "Beta", 51, false},
                 {"third one", "c", "Gamma", 54, false}};
  s.frame();
  s.frame();
  const Vec2 a = s.at("Alpha");
  const Vec2 b = s.at("Beta");
  const Vec2 c = s.at("Gamma");
  EXPECT_FLOAT_EQ(a.y, b.y);
  EXPECT_GT(b.x, a.x);
  EXPECT_GT(c.y, a.y + 56.0f);
  EXPECT_NEAR(c.x, a.x, 40.0f) << "the third tile starts the next row";
  EXPECT_TRUE(testing::painted(s.f.ctx, "third one"));
}

TEST(StartupStage, TheTitleWrapsAtItsColumnAndThePillMovesUnderIt) {
  struct Case {
    float width;
    const char* title;
    bool pill_beside;
  };
  // The title's column is the width less 96 but at least 160: 500 gives 404, and 256 gives exactly
  // 160. The short title leaves room for the pill in 404 points, while the long one has to wrap in
  // 160.
  const Case cases[] = {
      {500.0f, "Tamborix", true},
      {256.0f, "Tamborix Drum Transcription and Practice Studio", false},
  };
  for (const Case& c : cases) {
    testing::KitFrame f = testing::dialog_frame();
    StartupDialogOptions o = options();
    o.title = c.title;
    // With no subtitle and no tiles, the title and the pill are what is left to place.
    o.subtitle.clear();
    o.actions.clear();
    const auto draw = [&](gui_core::Ui& root) {
      root.child(gui_core::Rect::from_min_size({10, 10}, {c.width, 400}),
                 [&](gui_core::Ui& region) { stage::show(region, f.theme, o); });
    };
    f.idle(draw);
    std::optional<gui_core::Rect> title;
    std::optional<gui_core::Rect> pill;
    for (const auto& t : testing::of_kind<gui_core::TextShape>(f.shapes())) {
      // A wrapped title is still one shape whose galley holds the full text, so the match below
      // works and the size covers all its lines.
      const gui_core::Rect r = gui_core::Rect::from_min_size(t.pos, t.galley->size());
      if (t.galley->text == c.title) title = r;
      // The version is painted with a "v" in front.
      if (t.galley->text == "v0.1.13") pill = r;
    }
    ASSERT_TRUE(title && pill) << c.title;
    // The column starts after the 50-point tile and 14 points of spacing.
    const float column_right = 10.0f + 50.0f + 14.0f + std::max(c.width - 96.0f, 160.0f);
    EXPECT_LE(title->max.x, column_right + 0.5f) << c.title;
    EXPECT_LE(pill->max.x, column_right + 0.5f) << c.title;
    if (c.pill_beside) {
      // Beside means to the right of the title and starting above its bottom edge; otherwise the
      // pill starts at or below that edge.
      EXPECT_GT(pill->min.x, title->max.x) << c.title;
      EXPECT_LT(pill->min.y, title->max.y) << c.title;
    } else {
      EXPECT_GE(pill->min.y, title->max.y) << c.title;
    }
  }
}

TEST(StartupDialog, RequestedWidth) {
  using dialogs::detail::requested_width;
  // NaN compares false with everything, so a plain lower limit might not catch it. Widths that are
  // not finite get 520 instead.
  EXPECT_EQ(requested_width(std::numeric_limits<float>::quiet_NaN()), 520.0f);
  EXPECT_EQ(requested_width(std::numeric_limits<float>::infinity()), 520.0f);
  // A finite width below 240 is raised to 240.
  EXPECT_EQ(requested_width(100.0f), 240.0f);
  EXPECT_EQ(requested_width(588.0f), 588.0f);
}

TEST(RecentRow, NameAndFolderByRowWidth) {
  struct Case {
    const char* path;
    float width;
    const char* name;
    std::optional<std::string> folder;  // none: no folder painted
    bool folder_cut = false;
  };
  // The home folder is shortened to "~" for Linux and macOS paths, but the Windows path keeps its
  // full folder. At 300 points the folder loses its start and keeps the end. At 190 the long name
  // leaves no room, so the folder is dropped altogether.
  const Case cases[] = {
      {"/home/alice/Music/song.wav", 500.0f, "song.wav", "~/Music"},
      {"/home/alice/song.wav", 500.0f, "song.wav", "~"},
      {"/Users/bob/a.mid", 500.0f, "a.mid", "~"},
      {"/song.wav", 500.0f, "song.wav", "/"},
      {"song.wav", 500.0f, "song.wav", std::nullopt},
      {"C:\\Users\\bob\\beat.mid", 500.0f, "beat.mid", "C:\\Users\\bob"},
      {"/srv/archive/2026/rehearsals/the/whole/band/with/every/take/of/the/night/x.wav", 300.0f, "x.wav",
       "take/of/the/night", true},
      {"/srv/archive/a-rather-long-folder-name/x-with-a-rather-long-file-name-too.wav", 190.0f,
       "x-with-a-rather-long-file-name-too.wav", std::nullopt},
  };
  for (const Case& c : cases) {
    testing::KitFrame f = testing::dialog_frame();
    const auto draw = [&](gui_core::Ui& root) {
      root.child(gui_core::Rect::from_min_size({10, 10}, {c.width, 100}), [&](gui_core::Ui& region) {
        recent::row(region, f.theme, gui_core::Id::from_str("row"), c.path);
      });
    };
    f.idle(draw);
    std::vector<std::string> texts;
    // Shapes come in painting order, and the checks below rely on the name being painted before
    // the folder.
    for (const auto& t : testing::of_kind<gui_core::TextShape>(f.shapes())) texts.push_back(t.galley->text);
    ASSERT_FALSE(texts.empty()) << c.path;
    // The name may be cut at its end in a narrow row, so an ellipsis there is accepted too.
    EXPECT_TRUE(texts[0] == c.name || texts[0].ends_with(text::kEllipsis)) << c.path << ": " << texts[0];
    if (!c.folder) {
      EXPECT_EQ(texts.size(), 1u) << c.path;
      continue;
    }
    // Stops the test before texts[1] is read if no folder was painted.
    ASSERT_EQ(texts.size(), 2u) << c.path;
    if (c.folder_cut) {
      EXPECT_TRUE(texts[1].starts_with(text::kEllipsis)) << texts[1];
      // Only the tail is compared, since the exact place of the cut depends on the font's widths.
      EXPECT_TRUE(texts[1].ends_with(*c.folder)) << texts[1];
    } else {
      EXPECT_EQ(texts[1], *c.folder) << c.path;
    }
  }
}

}  // namespace
}  // namespace arvel_kit
