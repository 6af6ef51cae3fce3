// The mixer dock on the real application object: the strips and the stems
// they are bound to, the presets, the fader maps, fader gestures, mute, solo,
// click and master buttons, and meters that fall to zero when playback stops.

#include <gtest/gtest.h>

#include "app_state/catalog.hpp"
#include "app_views/workspace/mixer.hpp"
#include "workspace_fixture.hpp"

namespace app::views::mixer {
namespace {

using engine::domain::MixerPreset;
using engine::domain::MixerStemState;
using gui_core::Color32;
using gui_core::Rect;
using gui_core::Vec2;
using state::Command;

// The volume defaults to unity, so a strip bound to such a stem reads 100%.
MixerStemState stem(std::string id, std::string kind, float volume = 1.0F) {
  MixerStemState s;
  s.id = std::move(id);
  s.kind = std::move(kind);
  s.volume = volume;
  return s;
}

TEST(MixerFader, GainAndThumbMaps) {
  // The fader is 200 points high and y grows downward, so the gain is 2 * (300 - y) / 200: y = 150
  // gives 1.5. Positions beyond the ends are held at 2 and 0.
  const Rect fader{{0, 100}, {40, 300}};
  struct Case {
    float y;
    float gain;
  };
  const Case cases[] = {{100, 2.0F}, {50, 2.0F}, {150, 1.5F}, {200, 1.0F}, {300, 0.0F}, {350, 0.0F}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(gain_at(fader, c.y), c.gain) << c.y;
  // The thumb runs on the track, 5 points inside both ends.
  const std::pair<float, float> thumbs[] = {{2.0F, 105}, {1.0F, 200}, {0.0F, 295}, {3.0F, 105}, {-1.0F, 295}};
  // The track runs from 105 to 295, so unity sits at 295 - 190 / 2 = 200. Gains outside 0 to 2,
  // such as 3 and -1, leave the thumb at the nearer end.
  for (const auto& [gain, y] : thumbs) EXPECT_FLOAT_EQ(thumb_y(fader, gain), y) << gain;
  // Each is the other's inverse on the track: the gain under the thumb is its gain, scaled to the track.
  for (const float g : {0.25F, 0.5F, 1.0F, 1.75F}) {
    // For 0.25 the thumb is at 295 - 0.125 * 190 = 271.25. Reading that height needs the track's
    // rectangle, not the fader's, because the two maps differ by the 5 points at each end.
    const float y = thumb_y(fader, g);
    EXPECT_NEAR(gain_at(Rect{{0, 105}, {40, 295}}, y), g, 1e-5F) << g;
  }
  EXPECT_EQ(gain_text(1.0F), "100%");
  EXPECT_EQ(gain_text(2.0F), "200%");
  EXPECT_EQ(gain_text(0.654F), "65%");
}

// Checks the dock from two sides: the strip data in `strips_`, rebuilt on each pass, and the
// shapes and texts actually painted, which also give the click positions.
class Mixer : public test_support::WorkspaceFixture {
 protected:
  void SetUp() override {
    WorkspaceFixture::SetUp();
    start();
    frame();
    dock(Rect{{0, 0}, {400, 320}});
  }
  // Can be called again to show the dock in another rectangle, as the width test does.
  void dock(Rect rect) {
    rect_ = rect;
    show(rect, [this](gui_core::Ui& ui, const state::ViewModel& model, state::UiState&, state::CommandList& out) {
      meters_seen_.push_back(model.meters);
      const arvel_kit::i18n::Catalog catalog = state::app_catalog(model.language);
      const arvel_kit::Theme t = arvel_kit::theme::for_ui(ui);
      // Built from the same model, catalog and theme that `show` gets on the next line, so the
      // recorded strips belong to the pass that was painted.
      strips_ = build_strips(model, catalog, t);
      mixer::show(ui, model, catalog, t, out);
    });
    frame();
    forget();
  }
  // Replaces all stems. The score matters because the synth strip does not react without one.
  void stems(std::vector<MixerStemState> list, bool with_score = true) {
    auto& s = app().session_mut();
    s.mixerState.stems = std::move(list);
    if (with_score) {
      s.score = drum_score::DrumScore{};
      s.score->durationMs = 8000;
    } else {
      s.score.reset();
    }
    frame();
    frame();
    forget();
  }
  // The faders' tracks, left to right.
  std::vector<Rect> tracks() const {
    // Tracks are recognised by fill colour and a width of 5 points. If either changes in the dock,
    // this list comes back empty and the `at` in `fader` throws.
    const Color32 track = Color32::from_rgb(0x0A, 0x0C, 0x12);
    std::vector<Rect> out;
    for (const auto& r : rects_where([&](const gui_core::RectShape& s) {
           return s.fill == track && std::fabs(s.rect.width() - 5.0F) < 0.01F;
         })) {
      out.push_back(r.rect);
    }
    // Sorted by position, so that an index means the strip counted from the left whatever the
    // painting order.
    std::sort(out.begin(), out.end(), [](Rect a, Rect b) { return a.min.x < b.min.x; });
    return out;
  }
  // Rebuilds the fader's area from its painted track: 5 points more above and below, as in the
  // thumb map, and 20 to each side.
  Rect fader(std::size_t strip) const {
    const Rect t = tracks().at(strip);
    return {{t.min.x - 20.0F, t.min.y - 5.0F}, {t.max.x + 20.0F, t.max.y + 5.0F}};
  }
  // The reverse of `gain_at`: gain 2 is the top edge, 1 the middle and 0 the bottom. The position
  // is looked up in the last painted frame, so the dock must have been drawn.
  Vec2 on_fader(std::size_t strip, float gain) const {
    const Rect f = fader(strip);
    return {f.center().x, f.min.y + (1.0F - gain / 2.0F) * f.height()};
  }
  // The footer buttons reading `text`, left to right.
  Vec2 button(std::string_view text, std::size_t i) const { return text_centres(text).at(i); }

  Rect rect_;
  // In order: drums or original, backing, synth, click and master.
  std::array<MixerStrip, kStrips> strips_;
  std::vector<engine::infra::playback::MeterLevels> meters_seen_;
};

TEST_F(Mixer, StripsBindToTheirStems) {
  struct Case {
    const char* name;
    std::vector<MixerStemState> stems;
    std::string first_label;
    // Empty when no stem fits. The strip is then still there, with its label, but not marked as
    // present.
    std::optional<std::string> first;
    std::optional<std::string> backing;
  };
  const Case cases[] = {
      {"a full mix only", {stem("mix-1", "full_mix")}, "Orig", "mix-1", std::nullopt},
      {"an old full mix", {stem("m", "mix")}, "Orig", "m", std::nullopt},
      {"drums win over the full mix", {stem("mix-1", "full_mix"), stem("drums", "drums")}, "Drums", "drums",
       std::nullopt},
      {"separated stems", {stem("drums", "drums"), stem("other", "other")}, "Drums", "drums", "other"},
      {"the first of a kind", {stem("d1", "drums"), stem("d2", "drums"), stem("o1", "other"), stem("o2", "other")},
       "Drums", "d1", "o1"},
      {"no stems", {}, "Drums", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    // Runs frames itself, so `strips_` already reflects the new stems when the checks start.
    stems(c.stems);
    EXPECT_EQ(strips_[0].label, c.first_label) << c.name;
    EXPECT_EQ(strips_[0].stem_id, c.first) << c.name;
    EXPECT_EQ(strips_[0].present, c.first.has_value()) << c.name;
    EXPECT_EQ(strips_[1].stem_id, c.backing) << c.name;
    EXPECT_EQ(strips_[1].label, "Backing") << c.name;
  }
  // The loop ended on the case without stems, so this describes that dock: the strips are painted
  // with their labels and gains even when unbound.
  EXPECT_TRUE(text_centre("Drums"));
  EXPECT_EQ(text_centres("100%").size(), 3U);  // drums, backing and master; the synth reads 92%
}

TEST_F(Mixer, WithoutStemsOrScoreOnlyClickAndMasterReact) {
  stems({}, false);
  // Strips 0 to 2 are drums, backing and synth. Each gets a click on its fader and on both
  // buttons, and none may raise a command.
  for (std::size_t strip = 0; strip < 3; ++strip) {
    click(on_fader(strip, 1.5F));
    for (const char* b : {"S", "M"}) click(button(b, strip == 2 ? 2 : strip));
  }
  EXPECT_TRUE(raised_.empty());
  // Click and master volumes belong to the session and not to a stem, so these two work on an
  // empty project.
  click(on_fader(3, 1.5F));
  EXPECT_FLOAT_EQ(app().session().metronomeVolume, 1.5F);
  click(on_fader(4, 0.5F));
  EXPECT_FLOAT_EQ(app().session().mixerState.masterVolume, 0.5F);
}

TEST_F(Mixer, FaderGestures) {
  stems({stem("drums", "drums"), stem("other", "other")});
  // A drag to the top is a gain of 2; the label follows a pass later.
  drag(on_fader(0, 1.0F), on_fader(0, 2.0F) - Vec2{0, 30});
  // The drag ended 30 points above the fader, so exactly 2 also shows that the gain is limited
  // during a gesture.
  ASSERT_TRUE(last<Command::SetStemVolume>());
  EXPECT_EQ(last<Command::SetStemVolume>()->stem_id, "drums");
  EXPECT_FLOAT_EQ(last<Command::SetStemVolume>()->volume, 2.0F);
  frame();
  EXPECT_TRUE(text_centre("200%"));
  // A double-click puts it back to unity.
  click(on_fader(0, 0.5F));
  // This second press follows the click at the same spot and makes it a double-click. The position
  // alone would give 0.5, so a result of 1 can only come from the reset.
  press_at(on_fader(0, 0.5F));
  release_at(on_fader(0, 0.5F));
  EXPECT_FLOAT_EQ(last<Command::SetStemVolume>()->volume, 1.0F);
  EXPECT_FLOAT_EQ(app().session().mixerState.stems[0].volume, 1.0F);

  // Shift over the whole height moves it by 0.35.
  forget();
  const Rect f = fader(1);
  // Without Shift, a whole height downward would take the gain to 0. With it, 1 - 0.35 leaves
  // 0.65.
  drag(on_fader(1, 1.0F), on_fader(1, 1.0F) + Vec2{0, f.height()}, gui_core::Modifiers::shift_only(), 8);
  ASSERT_TRUE(last<Command::SetStemVolume>());
  EXPECT_EQ(last<Command::SetStemVolume>()->stem_id, "other");
  EXPECT_NEAR(last<Command::SetStemVolume>()->volume, 0.65F, 0.011F);

  // A drag across that keeps its height raises nothing.
  forget();
  // The drag starts at the synth's current gain, 0.92, so neither the press nor the sideways
  // movement changes the value.
  drag(on_fader(2, 0.92F), on_fader(2, 0.92F) + Vec2{12, 0});
  EXPECT_TRUE(raised<Command::SetSynthVolume>().empty());
}

TEST_F(Mixer, ButtonsMuteSoloClickAndMaster) {
  stems({stem("drums", "drums"), stem("other", "other")});
  click(button("S", 0));
  ASSERT_TRUE(last<Command::ToggleStemSolo>());
  EXPECT_EQ(last<Command::ToggleStemSolo>()->stem_id, "drums");
  click(button("M", 1));
  ASSERT_TRUE(last<Command::ToggleStemMute>());
  EXPECT_EQ(last<Command::ToggleStemMute>()->stem_id, "other");
  // The synth is not a stem, so its buttons raise commands of their own without a stem id. The
  // counts below check that each click raises exactly one.
  click(button("S", 2));
  click(button("M", 2));
  EXPECT_EQ(raised<Command::ToggleSynthSolo>().size(), 1U);
  EXPECT_EQ(raised<Command::ToggleSynthMute>().size(), 1U);
  EXPECT_TRUE(app().session().mixerState.stems[0].solo);
  EXPECT_TRUE(app().session().mixerState.stems[1].muted);

  // Fatal, because the next line dereferences the result.
  ASSERT_TRUE(text_centre("OFF"));
  click(*text_centre("OFF"));
  EXPECT_TRUE(app().session().metronomeEnabled);
  frame();
  EXPECT_TRUE(text_centre("ON"));

  // "0 dB" is lit within 0.015 of unity.
  const Color32 lit = Color32::from_rgb(0x10, 0x12, 0x18);
  // A label that is not found counts as unlit, so the rows expecting true also check that it is
  // painted.
  auto zero_db_lit = [&] {
    const auto t = gui_core::headless::find_text(ctx_, "0 dB");
    return t && t->color_of(t->galley->sections.front()) == lit;
  };
  // The limits themselves are outside: 0.985 and 1.015 are unlit, while 0.99 and 1.014 are lit.
  for (const auto& [volume, want] : {std::pair{0.99F, true}, std::pair{0.985F, false}, std::pair{1.0F, true},
                                     std::pair{1.014F, true}, std::pair{1.015F, false}}) {
    app().session_mut().mixerState.masterVolume = volume;
    frame();
    EXPECT_EQ(zero_db_lit(), want) << volume;
  }
  // Moves the master away from unity first, so that the click has a visible effect.
  app().session_mut().mixerState.masterVolume = 0.5F;
  frame();
  click(*text_centre("0 dB"));
  EXPECT_FLOAT_EQ(app().session().mixerState.masterVolume, 1.0F);
}

TEST_F(Mixer, PresetsByAvailabilityAndTheActiveOne) {
  const std::vector<std::string_view> labels = {"Orig", "No Drums", "+Synth", "Drums", "Synth"};
  // With a full mix and no score only "Orig" can be played; the other presets need separated stems
  // or the synth.
  stems({stem("mix-1", "full_mix")}, false);
  std::vector<arvel_kit::Segment> segments =
      preset_segments(state::app_catalog(arvel_kit::CatalogLanguage::En), app().session());
  ASSERT_EQ(segments.size(), 5U);
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(segments[i].label, labels[i]);
  EXPECT_EQ((std::vector<bool>{segments[0].enabled, segments[1].enabled, segments[2].enabled, segments[3].enabled,
                               segments[4].enabled}),
            (std::vector<bool>{true, false, false, false, false}));

  app().run_commands({Command{Command::OpenDemo{}}});
  frame();
  // The demo opens on backing and synth.
  EXPECT_EQ(active_preset(app().session()), 2U);
  // The segment is the "Drums" above the strips.
  const auto drums = text_centres("Drums");
  // The word is painted twice, as preset and as strip label. The count is checked first because
  // the next line picks the higher one by its y.
  ASSERT_EQ(drums.size(), 2U);
  click(drums[0].y < drums[1].y ? drums[0] : drums[1]);
  ASSERT_TRUE(last<Command::ApplyMixerPreset>());
  EXPECT_EQ(last<Command::ApplyMixerPreset>()->preset, MixerPreset(MixerPreset::drums));
  EXPECT_EQ(active_preset(app().session()), 3U);
}

TEST_F(Mixer, MetersMoveWhilePlayingAndFallToZeroWhenStopped) {
  app().run_commands({Command{Command::OpenDemo{}}, Command{Command::ToggleMetronome{}}, Command{Command::TogglePlay{}}});
  ASSERT_TRUE(pump_until([&] {
    // Strip 3 is left out of the wait: its meter is a fixed 0.45 while the click is on, so it
    // would say nothing about the audio having started.
    return strips_[0].meter > 0.0F || strips_[1].meter > 0.0F || strips_[2].meter > 0.0F || strips_[4].meter > 0.0F;
  }));
  EXPECT_FLOAT_EQ(strips_[3].meter, 0.45F);
  app().run_commands({Command{Command::StopPlayback{}}});
  frame();
  // This includes the click strip, although the metronome is still switched on.
  for (const MixerStrip& s : strips_) EXPECT_EQ(s.meter, 0.0F) << s.label;
  EXPECT_EQ(meters_seen_.back(), engine::infra::playback::MeterLevels{});
}

TEST_F(Mixer, FiveStripsShareTheAreaButNeverBelow240Points) {
  const Color32 strip_fill = Color32::from_rgb(0x11, 0x14, 0x1C);
  // The strips share the width less 24 points: (400 - 24) / 5 = 75.2 and (240 - 24) / 5 = 43.2. An
  // area of 200 is laid out as if it were 240.
  for (const auto& [width, strip] : {std::pair{240.0F, 43.2F}, std::pair{200.0F, 43.2F}, std::pair{400.0F, 75.2F}}) {
    dock(Rect{{0, 0}, {width, 320}});
    const auto backgrounds = rects_where([&](const gui_core::RectShape& s) { return s.fill == strip_fill; });
    // Only four of the five strips are painted with this fill, so four is the full count here.
    ASSERT_EQ(backgrounds.size(), 4U) << width;
    for (const auto& b : backgrounds) EXPECT_NEAR(b.rect.width(), strip, 0.01F) << width;
  }
}

}  // namespace
}  // namespace app::views::mixer
