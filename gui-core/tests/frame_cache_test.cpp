// What a context keeps from one frame for the next: laid-out text and the
// draw list's output of unchanged shapes. Kept work must give exactly what
// doing it again gives, and must not outlive its use or its font atlas.

#include <imgui.h>

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

#include "dejavu_fonts.hpp"
#include "gui_core/headless.hpp"
#include "gui_core/ui.hpp"

namespace gui_core {
namespace {

constexpr FontId kBody{14.0f, FontFamily::Proportional};

TEST(GalleyCache, ALaterPassGetsTheSameLayoutUntilItGoesUnused) {
  Context ctx;
  headless::Script s{ctx};
  GalleyPtr first;
  s.idle([&](Ui&) { first = ctx.layout_no_wrap("Snare", kBody, Color32::white()); });
  s.idle([&](Ui&) {
    EXPECT_EQ(ctx.layout_no_wrap("Snare", kBody, Color32::white()), first);
    LayoutJob job;
    job.sections.push_back({"Snare", kBody, Color32::white()});
    EXPECT_EQ(ctx.layout(job), first) << "a job with the same one section is the same layout";
    // Anything the layout depends on makes another one.
    EXPECT_NE(ctx.layout_no_wrap("Snare", kBody, Color32::black()), first);
    EXPECT_NE(ctx.layout_no_wrap("Snare", {15.0f, FontFamily::Proportional}, Color32::white()), first);
    EXPECT_NE(ctx.layout_no_wrap("Snares", kBody, Color32::white()), first);
    job.wrap_width = 20.0f;
    const GalleyPtr wrapped = ctx.layout(job);
    EXPECT_NE(wrapped, first);
    EXPECT_EQ(wrapped->text, "Snare");
    job.sections = {{"Sn", kBody, Color32::white()}, {"are", kBody, Color32::white()}};
    job.wrap_width = 0.0f;
    EXPECT_NE(ctx.layout(job), first) << "two sections are not one";
  });
  const std::weak_ptr<const Galley> kept = first;
  first.reset();
  s.idle([](Ui&) {});
  EXPECT_FALSE(kept.expired()) << "kept over one frame without use";
  s.idle([](Ui&) {});
  EXPECT_TRUE(kept.expired()) << "dropped after two frames without use";
}

TEST(GalleyCache, ANewFontAtlasLaysTheTextOutAgain) {
  const auto fonts = testing::dejavu_fonts(kBody);
  ASSERT_TRUE(fonts.has_value()) << "fonts-dejavu-core is one of the project's packages";
  const FontDefinitions& defs = *fonts;

  auto width = [](Context& c) { return c.layout_no_wrap("Hi-hat open", kBody, Color32::white())->size().x; };
  Context fresh;
  fresh.set_fonts(defs);
  ASSERT_TRUE(fresh.wait_for_fonts().has_value());
  const float with_dejavu = width(fresh);

  Context ctx;
  const GalleyPtr before = ctx.layout_no_wrap("Hi-hat open", kBody, Color32::white());
  ASSERT_NE(before->size().x, with_dejavu) << "the built-in face must measure differently for this test";
  ctx.set_fonts(defs);
  ASSERT_TRUE(ctx.wait_for_fonts().has_value());
  EXPECT_EQ(width(ctx), with_dejavu);
}

// A frame's draw list as the triangles it draws: per triangle its clip and
// its three vertices, independent of how the list splits into commands.
std::vector<std::uint32_t> triangles() {
  std::vector<std::uint32_t> out;
  const ImDrawData* dd = ImGui::GetDrawData();
  if (dd == nullptr) return out;
  auto word = [&](float f) { out.push_back(std::bit_cast<std::uint32_t>(f)); };
  for (int l = 0; l < dd->CmdListsCount; ++l) {
    const ImDrawList& dl = *dd->CmdLists[l];
    for (const ImDrawCmd& cmd : dl.CmdBuffer) {
      for (unsigned e = 0; e < cmd.ElemCount; ++e) {
        const unsigned at = cmd.VtxOffset + dl.IdxBuffer[static_cast<int>(cmd.IdxOffset + e)];
        if (at >= static_cast<unsigned>(dl.VtxBuffer.Size)) {
          ADD_FAILURE() << "index past the vertices";
          return out;
        }
        const ImDrawVert& v = dl.VtxBuffer[static_cast<int>(at)];
        const ImVec4& c = cmd.ClipRect;
        for (float f : {c.x, c.y, c.z, c.w, v.pos.x, v.pos.y, v.uv.x, v.uv.y}) word(f);
        out.push_back(v.col);
      }
    }
  }
  return out;
}

// Every kind of shape, some of them clipped; `accent` varies one of them.
void scene(Ui& ui, Color32 accent) {
  Painter p = ui.painter();
  p.rect({{10, 10}, {120, 50}}, CornerRadius::same(8), Color32::from_rgb(40, 90, 200), {1.5f, Color32::white()});
  p.rect_stroke({{130, 10}, {200, 50}}, {4, 0, 0, 4}, {2.0f, accent}, StrokeKind::Outside);
  p.blurred_rect({{20, 80}, {200, 160}}, CornerRadius::same(12), Color32::from_rgba_unmultiplied(0, 0, 0, 90), 24.0f);
  p.circle_filled({300, 60}, 9.0f, accent);
  p.circle_stroke({340, 60}, 9.0f, {2.0f, Color32::white()});
  p.line_segment({10, 200}, {300, 230}, {2.0f, Color32::white()});
  p.path({{400, 20}, {440, 20}, {420, 50}}, true, Color32::from_rgb(20, 160, 90), {1.0f, Color32::black()});
  p.text({10, 250}, "Kick Snare Hi-hat", kBody, Color32::white());
  p.with_clip({{0, 0}, {60, 400}}).text({10, 280}, "Clipped half way", kBody, accent);
  MeshShape m;
  m.vertices = {{{500, 10}, accent}, {{560, 10}, Color32::white()}, {{530, 60}, Color32::black()}};
  m.indices = {0, 1, 2};
  p.mesh(std::move(m));
}

TEST(Tessellation, AnUnchangedFrameDrawsWhatItDrewBeforeAndAChangedShapeIsDrawnAnew) {
  const Color32 red = Color32::from_rgb(220, 40, 40);
  const Color32 teal = Color32::from_rgb(20, 150, 140);
  Context ctx;
  headless::Script s{ctx};
  s.idle([&](Ui& ui) { scene(ui, red); });
  const auto cold = triangles();
  ASSERT_FALSE(cold.empty());
  s.idle([&](Ui& ui) { scene(ui, red); });
  EXPECT_TRUE(triangles() == cold) << "the kept output must be what tessellating again gives";
  s.idle([&](Ui& ui) { scene(ui, teal); });
  const auto changed = triangles();

  Context other;
  headless::Script t{other};
  t.idle([&](Ui& ui) { scene(ui, teal); });
  EXPECT_TRUE(triangles() == changed) << "a changed shape must not be drawn from what was kept";
  EXPECT_FALSE(changed == cold);
}

// Past 64K vertices the draw list starts a new vertex range at zero: what is
// copied or written after that must count its indices from there.
TEST(Tessellation, ShapesPastTheFirst64KVerticesIndexTheirOwnVertices) {
  auto draw = [](Ui& ui) {
    Painter p = ui.painter();
    // 834 anti-aliased circles of 48 vertices each: just over 40,000 vertices.
    for (int i = 0; i < 834; ++i) {
      p.circle_filled({static_cast<float>(i % 40) * 20.0f + 10.0f, static_cast<float>(i / 40) * 20.0f + 10.0f},
                      6.0f, Color32::white());
    }
    // A mesh of 30,000 vertices that crosses 64K itself, then more shapes.
    MeshShape m;
    for (std::uint32_t i = 0; i < 10000; ++i) {
      const float x = static_cast<float>(i % 100) * 8.0f;
      const float y = static_cast<float>(i / 100) * 8.0f;
      m.vertices.push_back({{x, y}, Color32::white()});
      m.vertices.push_back({{x + 6, y}, Color32::white()});
      m.vertices.push_back({{x, y + 6}, Color32::white()});
      m.indices.insert(m.indices.end(), {3 * i, 3 * i + 1, 3 * i + 2});
    }
    p.mesh(std::move(m));
    p.blurred_rect({{20, 80}, {200, 160}}, CornerRadius::same(12), Color32::black(), 24.0f);
    p.rect({{10, 10}, {120, 50}}, CornerRadius::same(8), Color32::white(), {1.5f, Color32::black()});
  };
  Context ctx;
  headless::Script s{ctx};
  s.idle(draw);
  const auto cold = triangles();
  ASSERT_FALSE(cold.empty());
  s.idle(draw);
  EXPECT_TRUE(triangles() == cold);
}

}  // namespace
}  // namespace gui_core
