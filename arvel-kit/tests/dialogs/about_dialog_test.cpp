// The about pieces driven by scripted input: the links open only the
// program's own addresses, "Copy Info" confirms for 1.8 s, and a narrow
// footer puts its buttons on their own line.

#include <gtest/gtest.h>

#include "arvel_kit/dialogs/about.hpp"
#include "arvel_kit/primitives/text.hpp"
#include "desktop_services/product_pages.hpp"
#include "dialog_frame.hpp"

namespace arvel_kit {
namespace {

using gui_core::Rect;
using gui_core::Vec2;
using gui_core::headless::press;
using gui_core::headless::release;

// The product id is one the page table knows, and the shortcuts button is on, so tests that need
// an unknown product or a bare footer change those fields themselves.
AboutInfo info() {
  AboutInfo a;
  a.id = gui_core::Id::from_str("about-test");
  a.edition = "C++ Edition";
  a.product_id = "tamborix";
  a.product_name = "Tamborix";
  a.version = "0.1.13";
  a.facts = {{"Engine", "C++23", true}};
  a.show_shortcuts = true;
  return a;
}

// Holds the dialog's input and its results between frames. Tests change `a` or `width`, call
// frame() to redraw, then read `code` and `copied`.
struct About {
  testing::KitFrame f = testing::dialog_frame();
  AboutInfo a = info();
  float width = 560.0f;
  std::uint8_t code = 0;
  bool copied = false;

  gui_core::FrameOutput& frame(std::vector<gui_core::Event> events = {}) {
    // Cleared for each frame so that a button code from an earlier click cannot be taken for a new
    // one. `copied` needs no reset, as each pass assigns it.
    code = 0;
    return f.frame(std::move(events), [&](gui_core::Ui& root) {
      root.child(Rect::from_min_size({20, 20}, {width, 500}), [&](gui_core::Ui& r) {
        const DialogStrings& s = dialogs::active_strings(r.ctx());
        copied = about::header(r, f.theme, a, s, TileGlyph{Icon{115}});
        about::link_row(r, f.theme, a, s, code);
      });
    });
  }
  // Finds text in the frame painted last, so frame() must have run before. A missing text records
  // a failure and yields (0, 0), and the test carries on.
  Vec2 at(std::string_view text) const {
    const auto p = testing::text_at(f.ctx, text);
    EXPECT_TRUE(p.has_value()) << text;
    return p.value_or(Vec2{});
  }
  // Press and release arrive in one frame at the text's centre, so the returned output already
  // holds the effect of the click.
  gui_core::FrameOutput& click(std::string_view text) {
    const Vec2 p = at(text);
    return frame({press(p), release(p)});
  }
};

TEST(AboutLinks, WebsiteFallsBackToTheHomePageAndPrivacyOpensItsPage) {
  struct Case {
    const char* product;
    const char* link;
    std::string_view url;
  };
  // The expected addresses come from the same table the program uses, and value() throws if
  // "tamborix" has no page there.
  const Case cases[] = {
      {"tamborix", "Website", desktop::product_page_url("tamborix").value()},
      {"unknown-product", "Website", desktop::home_page_url()},
      {"tamborix", "Privacy Policy", desktop::privacy_policy_url()},
  };
  for (const Case& c : cases) {
    About s;
    s.a.product_id = c.product;
    s.frame();
    const gui_core::FrameOutput& out = s.click(c.link);
    // Comparing the whole list also rules out a second address opened by the same click.
    EXPECT_EQ(out.open_urls, std::vector<std::string>{std::string(c.url)}) << c.product << " " << c.link;
  }
}

TEST(AboutLinks, ALinkNeverOpensAnAddressOutsideTheProgramsTable) {
  testing::KitFrame f = testing::dialog_frame();
  const auto draw = [&](gui_core::Ui& root) {
    // The link is drawn and clickable like any other, but its address is a local file, so the
    // click must open nothing.
    about::link(root, f.theme, gui_core::Id::from_str("l"), "Open", "file:///etc/passwd");
  };
  f.idle(draw);
  const Vec2 p = testing::text_at(f.ctx, "Open").value();
  EXPECT_TRUE(f.frame({press(p), release(p)}, draw).open_urls.empty());
}

TEST(AboutCopyInfo, CopiesAndConfirmsForOnePointEightSecondsFromTheLastClick) {
  About s;
  s.frame();
  const gui_core::FrameOutput& out = s.click("Copy Info");
  EXPECT_TRUE(s.copied);
  ASSERT_EQ(out.copied_text.size(), 1u);
  EXPECT_EQ(out.copied_text[0], about::copy_info_text(s.a, dialogs::strings_for(CatalogLanguage::En)));
  s.frame();
  EXPECT_TRUE(testing::painted(s.f.ctx, "Copied"));
  s.f.script.time += 1.0;
  s.frame();
  s.click("Copied");  // a second click restarts the confirmation
  EXPECT_TRUE(s.copied);
  // About 2.2 s after the first click but 1.2 s after the second. "Copied" can still show only if
  // the second click restarted the 1.8 s.
  s.f.script.time += 1.2;
  s.frame();
  EXPECT_TRUE(testing::painted(s.f.ctx, "Copied")) << "1.2 s after the second click";
  // Now 1.9 s after the second click, just past the limit, so the button reads "Copy Info" again.
  s.f.script.time += 0.7;
  s.frame();
  EXPECT_TRUE(testing::painted(s.f.ctx, "Copy Info"));
}

TEST(AboutFooter, ANarrowRowPutsTheButtonsAboveTheLinks) {
  About s;
  // One dialog goes wide, narrow and wide again, so the last round shows that the split layout
  // does not stick.
  for (const float width : {560.0f, 260.0f, 560.0f}) {
    s.width = width;
    s.frame();
    const Vec2 button = s.at("Shortcuts");
    const Vec2 link = s.at("Website");
    if (width < 300.0f) {
      // at() gives text centres, so a gap of more than 10 means separate lines, while the wide
      // case allows 4 for texts centred slightly apart.
      EXPECT_LT(button.y, link.y - 10.0f) << width;
    } else {
      EXPECT_NEAR(button.y, link.y, 4.0f) << width;
      EXPECT_GT(button.x, link.x) << width;
    }
    // The button has to report its code in either layout, so it is clicked where this width put
    // it.
    s.click("Shortcuts");
    EXPECT_EQ(s.code, 3) << width;
  }
  About none;
  none.a.show_shortcuts = false;
  none.width = 200.0f;
  none.frame();
  EXPECT_FALSE(testing::painted(none.f.ctx, "Shortcuts"));
  EXPECT_TRUE(testing::painted(none.f.ctx, "Website")) << "without buttons the row never splits";
}

TEST(AboutFooter, TheLinksWrapInsideANarrowRow) {
  struct Case {
    float width;
    bool one_line;
  };
  for (const Case c : {Case{560.0f, true}, Case{200.0f, false}}) {
    About s;
    // Without buttons the links have the row to themselves, so a line break can come only from the
    // width.
    s.a.show_shortcuts = false;
    s.width = c.width;
    s.frame();
    const DialogStrings& strings = dialogs::active_strings(s.f.ctx);
    // The notice is looked up through the active strings, so the test does not repeat its wording.
    const Vec2 notice = s.at(strings[24]);
    const Vec2 privacy = s.at("Privacy Policy");
    if (c.one_line) {
      EXPECT_NEAR(privacy.y, notice.y, 1.0f) << c.width;
    } else {
      EXPECT_GT(privacy.y, notice.y + 10.0f) << c.width;
    }
    for (const auto& [layer, shapes] : s.f.ctx.shapes_in_paint_order()) {
      for (const auto& sh : shapes) {
        const auto* t = std::get_if<gui_core::TextShape>(&sh.kind);
        if (t == nullptr || (t->galley->text != "Website" && t->galley->text != "Privacy Policy")) continue;
        // The row starts at x = 20, so at width 200 no link may reach past 220, with half a point
        // allowed for rounding.
        EXPECT_LE(t->pos.x + t->galley->size().x, 20.0f + c.width + 0.5f) << c.width << " " << t->galley->text;
      }
    }
  }
}

TEST(AboutFacts, ALongValueIsCutAndAPathIsShownAbbreviated) {
  testing::KitFrame f = testing::dialog_frame();
  AboutInfo a = info();
  // Two hundred letters cannot fit a card 400 wide, so the value has to be shortened.
  a.facts = {{"Engine", std::string(200, 'x'), false}};
  a.path_fact = AboutPathFact{"Data", "/home/ann/Music/set"};
  std::uint8_t code = 0;
  const auto draw = [&](gui_core::Ui& root) {
    root.child(Rect::from_min_size({20, 20}, {400, 300}), [&](gui_core::Ui& r) {
      code = about::facts_card(r, f.theme, a, dialogs::active_strings(r.ctx()));
    });
  };
  f.idle(draw);
  bool cut = false;
  // Looks for a text that begins with the value and ends in the ellipsis. An uncut value would
  // fail the second half.
  for (const auto& t : testing::of_kind<gui_core::TextShape>(f.shapes()))
    cut = cut || (t.galley->text.starts_with("xxx") && t.galley->text.ends_with(text::kEllipsis));
  EXPECT_TRUE(cut);
  EXPECT_TRUE(testing::painted(f.ctx, "~/Music/set"));
  const Vec2 p = testing::text_at(f.ctx, "Open Folder").value();
  f.frame({press(p), release(p)}, draw);
  EXPECT_EQ(code, 1);

  // The draw lambda holds `a` by reference, so emptying it here takes effect in the next frame.
  a.facts.clear();
  a.path_fact.reset();
  f.idle(draw);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(testing::of_kind<gui_core::RectShape>(f.shapes()).empty()) << "no facts, no card";
}

}  // namespace
}  // namespace arvel_kit
