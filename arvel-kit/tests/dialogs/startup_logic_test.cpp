// The startup dialog's choice priority and latch, and how a recent path is
// split, abbreviated, cut and given its icon.

#include <gtest/gtest.h>

#include <string>

#include "arvel_kit/dialogs/startup.hpp"
#include "base_core/text.hpp"
#include "gui_core/headless.hpp"

namespace arvel_kit {
namespace {

using Tag = StartupChoice::Tag;

// Plain functions are checked against tables, and only the latch needs frames. choose reduces
// everything one pass saw to a single choice, and latch carries that choice over a discarded pass
// by keeping it in the context under a key. The recent functions cover the steps from a path to
// what a row shows: split it, shorten the home folder, cut what is too long, and pick an icon by
// the ending.
TEST(StartupChoicePriority, TileThenRowThenClearThenFooterThenDismissal) {
  const auto tile = std::optional<std::string>("open_song");
  const auto path = std::optional<std::string>("/m/a.wav");
  const auto secondary = std::optional<StartupChoice>(StartupChoice::secondary_action());
  const auto dismiss = std::optional<StartupChoice>(StartupChoice::dismissed());
  struct Case {
    const char* what;
    StartupPassEvents events;
    StartupChoice want;
  };
  // The members are, in order, tile id, recent path, clear flag, footer choice and sheet
  // dismissal. From "everything at once" on, the next three rows each take away the winner before
  // them, so the next in line has to win. A footer choice beats the sheet's dismissal even when
  // both are set.
  const Case cases[] = {
      {"nothing", {}, StartupChoice::none()},
      {"everything at once", {tile, path, true, secondary, true}, StartupChoice::action("open_song")},
      {"row over clear and footer", {{}, path, true, secondary, true}, StartupChoice::open_recent("/m/a.wav")},
      {"clear over footer", {{}, {}, true, dismiss, true}, StartupChoice::clear_recent()},
      {"footer secondary over sheet", {{}, {}, false, secondary, true}, StartupChoice::secondary_action()},
      {"footer dismiss", {{}, {}, false, dismiss, false}, StartupChoice::dismissed()},
      {"sheet dismissal alone", {{}, {}, false, {}, true}, StartupChoice::dismissed()},
      {"empty tile id is still a tile", {std::string(), {}, false, {}, false}, StartupChoice::action("")},
  };
  for (const Case& c : cases) EXPECT_EQ(startup::choose(c.events), c.want) << c.what;
}

TEST(StartupChoiceLatch, ReportsADiscardedPassChoiceOnceAndFreshChoicesWin) {
  gui_core::Context ctx;
  gui_core::headless::Script s{ctx};
  // latch and take_decision must be given the same key, or the stored choice is not found.
  const gui_core::Id key = gui_core::Id::from_str("startup-test").with("decision");
  std::vector<StartupChoice> seen;
  // Runs one frame of two passes. The first is discarded, and each pass hands latch its own fresh
  // choice.
  const auto run = [&](StartupChoice first_pass, StartupChoice second_pass) {
    s.idle([&](gui_core::Ui&) {
      const bool first = ctx.pass_index() == 0;
      if (first) ctx.request_discard("test");
      seen.push_back(startup::latch(ctx, key, first ? first_pass : second_pass));
    });
  };
  // The first pass stores the tile and answers none; the second has nothing of its own and hands
  // the stored tile out.
  run(StartupChoice::action("open_song"), StartupChoice::none());
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], StartupChoice::none());
  EXPECT_EQ(seen[1], StartupChoice::action("open_song"));
  // Handing a choice out also removes it, otherwise a later frame would report it again.
  EXPECT_FALSE(startup::take_decision(ctx, key).has_value());

  seen.clear();
  // Both passes have a choice here. The one from the second pass wins over the stored dismissal.
  run(StartupChoice::dismissed(), StartupChoice::open_recent("/x.mid"));
  EXPECT_EQ(seen[1], StartupChoice::open_recent("/x.mid"));
  EXPECT_FALSE(startup::take_decision(ctx, key).has_value()) << "the stored choice is dropped";

  seen.clear();
  // A frame with a single pass and nothing stored must answer none.
  s.idle([&](gui_core::Ui&) { seen.push_back(startup::latch(ctx, key, StartupChoice::none())); });
  EXPECT_EQ(seen, std::vector<StartupChoice>{StartupChoice::none()});
}

TEST(RecentPath, SplitsIntoNameAndFolder) {
  struct Case {
    const char* path;
    const char* name;
    std::optional<std::string> folder;
  };
  // Both kinds of slash separate. A slash at the end is dropped before the split, so
  // "/home/alice/set/" is named "set". A path of slashes alone is its own name and has no folder,
  // while a file directly under the root has the folder "/".
  const Case cases[] = {
      {"/home/alice/Music/song.wav", "song.wav", "/home/alice/Music"},
      {"/song.wav", "song.wav", "/"},
      {"song.wav", "song.wav", std::nullopt},
      {"C:\\Users\\bob\\beat.mid", "beat.mid", "C:\\Users\\bob"},
      {"/home/alice/set/", "set", "/home/alice"},
      {"/", "/", std::nullopt},
      {"", "", std::nullopt},
      {"//", "//", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(recent::split(c.path), (RecentPath{c.name, c.folder})) << c.path;
}

TEST(RecentPath, AbbreviatesTheHomeFolder) {
  struct Case {
    const char* folder;
    const char* shown;
  };
  // Only a home folder at the very start is replaced, and only as a whole path part: "/homework/a"
  // merely begins with the same letters, and "/srv/home/alice" has it further in.
  for (const Case& c : {Case{"/home/alice/Music", "~/Music"}, Case{"/home/alice", "~"}, Case{"/Users/bob", "~"},
                        Case{"/Users/bob/x/y", "~/x/y"}, Case{"/", "/"}, Case{"/homework/a", "/homework/a"},
                        Case{"C:\\Users\\bob", "C:\\Users\\bob"}, Case{"/srv/home/alice", "/srv/home/alice"}})
    EXPECT_EQ(recent::home_abbreviated(c.folder), c.shown) << c.folder;
}

TEST(RecentPath, LongFoldersKeepTheirEnd) {
  // One point per character.
  const auto measure = [](std::string_view s) {
    std::size_t n = 0;
    // Steps by whole characters, so "~/Müsik/Été" measures 11 even though it takes 14 bytes.
    for (std::size_t i = 0; i < s.size(); i += base_core::text::decode(s, i).length) ++n;
    return static_cast<float>(n);
  };
  struct Case {
    const char* text;
    float room;
    const char* shown;
  };
  // The text is 12 wide, so a room of 11.6 still holds it, being within the half point allowed. A
  // room of 11 takes the ellipsis and the last 10 characters, and a room of 5 takes the ellipsis
  // and "sets". The ellipsis stays even when the room is 0.
  const Case cases[] = {
      {"~/Music/sets", 12.0f, "~/Music/sets"},
      {"~/Music/sets", 11.6f, "~/Music/sets"},  // within half a point
      {"~/Music/sets", 11.0f, "\u2026Music/sets"},
      {"~/Music/sets", 5.0f, "\u2026sets"},
      {"~/Music/sets", 1.0f, "\u2026"},
      {"~/Music/sets", 0.0f, "\u2026"},
      {"~/Müsik/Été", 6.0f, "\u2026k/Été"},
  };
  for (const Case& c : cases) EXPECT_EQ(recent::cut_start(measure, c.text, c.room), c.shown) << c.text << " " << c.room;
}

TEST(RecentPath, FileKindIconsByEnding) {
  struct Case {
    const char* path;
    Icon icon;
  };
  // The ending is compared without regard to case, and only the last one counts, so "song.wav.bak"
  // gets the fallback icon 197. A bare "wav" has no dot and therefore no ending.
  for (const Case& c : {Case{"a.wav", 57}, Case{"A.WAV", 57}, Case{"x/b.Aiff", 57}, Case{"c.flac", 57},
                        Case{"d.mid", 115}, Case{"e.MIDI", 115}, Case{"f.musicxml", 115}, Case{"g.tmbx", 115},
                        Case{"h.pcapng", 56}, Case{"i.json", 56}, Case{"j.mivrax", 56}, Case{"k.pdf", 54},
                        Case{"NOTES.MD", 54}, Case{"l.txt", 54}, Case{"m.doc", 197}, Case{"", 197},
                        Case{"wav", 197}, Case{"song.wav.bak", 197}})
    EXPECT_EQ(recent::file_kind_icon(c.path), c.icon) << c.path;
}

}  // namespace
}  // namespace arvel_kit
