// The about dialog's copied summary, shown path and web address.

#include <gtest/gtest.h>

#include "arvel_kit/dialogs/about.hpp"
#include "desktop_services/product_pages.hpp"

namespace arvel_kit {
namespace {

// The tagline is filled in, yet the exact comparisons below show that it does not reach the copied
// text.
AboutInfo app_info() {
  AboutInfo info;
  info.edition = "C++ Edition";
  info.product_id = "tamborix";
  info.product_name = "Tamborix";
  info.version = "0.1.13";
  info.tagline = "Drum transcription";
  info.facts = {{"Engine", "C++23 · ImGui · Bravura", true}};
  return info;
}

TEST(AboutCopyInfo, ListsProductEditionBuildPlatformAndFacts) {
  const DialogStrings& en = dialogs::strings_for(CatalogLanguage::En);
  EXPECT_EQ(about::copy_info_text(app_info(), en),
            "Tamborix v0.1.13\nEdition: C++ Edition\nBuild: Official Direct Release\nPlatform: Linux \u00b7 x86_64\n"
            "Engine: C++23 · ImGui · Bravura");

  // A missing edition drops its whole line and leaves no empty label. The path fact comes last and
  // is copied in full as /home/ann/Music/set, although the card on screen shortens it to
  // ~/Music/set.
  AboutInfo bare = app_info();
  bare.edition.reset();
  bare.facts.clear();
  bare.path_fact = AboutPathFact{"Data", "/home/ann/Music/set"};
  EXPECT_EQ(about::copy_info_text(bare, en),
            "Tamborix v0.1.13\nBuild: Official Direct Release\nPlatform: Linux \u00b7 x86_64\nData: /home/ann/Music/set");

  // Build label and value are taken from the German strings by index, so the check follows the
  // catalog's wording. The edition line must match the English one exactly.
  const DialogStrings& de = dialogs::strings_for(CatalogLanguage::De);
  const std::string german = about::copy_info_text(app_info(), de);
  EXPECT_NE(german.find("Edition: C++ Edition\n"), std::string::npos) << "the edition label is never translated";
  EXPECT_NE(german.find(std::string(de[16]) + ": " + std::string(de[18])), std::string::npos);
}

TEST(AboutPath, AbbreviatesOnlyWhenAFolderFollowsTheUser) {
  struct Case {
    const char* path;
    const char* shown;
  };
  // /home/ann/Music/set loses its first two parts and becomes ~/Music/set. /home/ann has nothing
  // after the user and stays whole, as does /opt/x, which is under neither /home nor /Users.
  for (const Case& c : {Case{"/home/ann/Music/set", "~/Music/set"}, Case{"/home/ann", "/home/ann"},
                        Case{"/Users/bob/x", "~/x"}, Case{"/Users/bob", "/Users/bob"}, Case{"/opt/x", "/opt/x"},
                        Case{"", ""}})
    EXPECT_EQ(about::abbreviated_path(c.path), c.shown) << c.path;
}

TEST(AboutWebsite, FallsBackToTheHomePageForAnUnknownProduct) {
  EXPECT_EQ(about::website_url("tamborix"), desktop::product_page_url("tamborix").value());
  EXPECT_EQ(about::website_url("no-such-product"), desktop::home_page_url());
  // An empty id counts as an unknown product and gets the home page too.
  EXPECT_EQ(about::website_url(""), desktop::home_page_url());
}

}  // namespace
}  // namespace arvel_kit
