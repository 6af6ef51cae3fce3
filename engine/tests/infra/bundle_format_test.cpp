/*
 * Checks the rules that a bundle's paths, names, digests, media types and manifest have to meet,
 * working on strings and structs in memory. good_manifest is the valid starting point: the rule
 * table changes a new one for each case and compares the exact error, and the JSON test writes it
 * out and reads it back. Where two rules are broken at once, the expected sentence fixes which is
 * checked first. The media type test feeds leading bytes through a read callback.
 */
#include "engine/infra/bundle/format.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace engine::infra::bundle;

namespace {

// Right in form, with 64 hex digits, but not computed from anything here; these tests check the
// form and never hash.
const std::string kDigest(64, 'a');

TamborixBundleAsset stem_asset(std::string_view id) {
  return {stem_entry(id), std::string(id) + ".wav", "audio/wav", 10, kDigest};
}

// Must satisfy validate_manifest as it stands. It carries two stems, the most allowed, so adding a
// third trips the count rule.
TamborixBundleManifest good_manifest() {
  TamborixBundleManifest m;
  m.projectSizeBytes = 100;
  m.projectSha256 = kDigest;
  m.source = TamborixBundleAsset{"assets/source.flac", "Take 1 (final).flac", "audio/flac", 10, kDigest};
  m.stems.emplace("drums", stem_asset("drums"));
  m.stems.emplace("other", stem_asset("other"));
  return m;
}

std::string error_of(const Status& s) { return s ? std::string("ok") : s.error(); }

TEST(BundleFormat, EntryPathRule) {
  // Doubled, leading and trailing slashes and the segments . and .. are refused even where the
  // path would resolve inside the bundle: assets/stems/../a.wav would still end under assets.
  for (const std::string& path :
       std::vector<std::string>{"assets//a.wav", "./a", "assets/stems/../a.wav", "/a", "a/", std::string()}) {
    EXPECT_EQ(error_of(check_entry_path(path)), "Project bundle contains unsafe entry path '" + path + "'.") << path;
  }
  // The name is shown escaped and cut: the sentence stays short, whole and UTF-8.
  const std::pair<std::string, std::string> shown[] = {
      {"a\\b", "a\\\\b"},
      {std::string("a\0b", 3), "a\\x00b"},
      {std::string(256, 'x'), std::string(80, 'x') + "\u2026"},
      {std::string(65535, 'x'), std::string(80, 'x') + "\u2026"},
  };
  for (const auto& [path, name] : shown)
    EXPECT_EQ(error_of(check_entry_path(path)), "Project bundle contains unsafe entry path '" + name + "'.");
  EXPECT_TRUE(check_entry_path("assets/source.bin"));
  // 255 bytes still pass, while the 256-byte name above is refused and its sentence shows 80
  // characters and an ellipsis.
  EXPECT_TRUE(check_entry_path(std::string(255, 'x')));
}

TEST(BundleFormat, OriginalNameAndDigestRules) {
  // An original name is a single component: slashes of both kinds, the two dot names and control
  // characters are out. C2 85 is U+0085, a control character written in two bytes, so a check for
  // bytes below 0x20 alone would miss it.
  for (const std::string& name : std::vector<std::string>{".", "..", "a/b", "a\\b", "a\tb", "a\x7f", "a\xc2\x85", std::string(256, 'n'), std::string()})
    EXPECT_EQ(error_of(check_original_name(name)), "A project asset has an unsafe original file name.") << name;
  EXPECT_TRUE(check_original_name("Take 1 (final).wav"));
  EXPECT_TRUE(check_original_name("Caf\xc3\xa9.wav"));

  // One digit short, one too many, and the right length with a letter past f.
  for (const std::string& d : std::vector<std::string>{std::string(63, 'a'), std::string(65, 'a'), std::string(63, 'a') + "g"})
    EXPECT_EQ(error_of(check_sha256_hex(d)), "A project bundle contains an invalid SHA-256 digest.");
  EXPECT_TRUE(check_sha256_hex(std::string(64, 'F')));
  // Digests are compared without regard to case; unequal lengths give false.
  EXPECT_TRUE(digest_equal(std::string(64, 'F'), std::string(64, 'f')));
  EXPECT_FALSE(digest_equal(std::string(64, 'f'), std::string(63, 'f')));
}

TEST(BundleFormat, SourceExtensionAndMediaType) {
  // The extension comes back in lower case. There is none when the name has no dot, or nothing
  // before or after it, and none when it runs to 13 letters or holds a dash.
  EXPECT_EQ(source_extension("Take 1.WAV"), "wav");
  EXPECT_EQ(source_extension("song.flac"), "flac");
  EXPECT_EQ(source_extension("mix"), std::nullopt);
  EXPECT_EQ(source_extension("mix."), std::nullopt);
  EXPECT_EQ(source_extension(".profile"), std::nullopt);
  EXPECT_EQ(source_extension("a.abcdefghijklm"), std::nullopt);
  EXPECT_EQ(source_extension("a.m-4a"), std::nullopt);
  EXPECT_EQ(source_media_type("wave"), "audio/wav");
  EXPECT_EQ(source_media_type("opus"), "audio/ogg");
  // aac shares the type of MP4 audio, which is why the test by leading bytes accepts a raw AAC
  // frame header, FF F1, as audio/mp4.
  EXPECT_EQ(source_media_type("aac"), "audio/mp4");
  EXPECT_EQ(source_media_type("xyz"), "application/octet-stream");
  EXPECT_EQ(source_media_type(std::nullopt), "application/octet-stream");
}

TEST(BundleFormat, ManifestRulesInOrder) {
  struct Case {
    const char* what;
    void (*change)(TamborixBundleManifest&);
    std::string error;
  };
  // Cases that break one rule pin its sentence; those that break two pin the order. Bundle version
  // comes before product, and the stem count before the source, which comes before the stems.
  // Within an asset record the order is entry path, original name, digest, media type, size, and
  // only then the form of its entry. Cases meant for the stem id rule erase other before adding
  // bass, so the count stays at two and that rule is reached.
  const Case cases[] = {
      {"version before product", [](auto& m) { m.bundleVersion = 2; m.product = "x"; },
       "This project uses bundle version 2, but this build supports version 1."},
      {"product", [](auto& m) { m.product = "other"; }, "This project bundle belongs to 'other', not Tamborix."},
      {"project entry", [](auto& m) { m.projectEntry = "doc.json"; },
       "The project bundle uses an unsupported project document entry."},
      {"schema 0", [](auto& m) { m.projectSchemaVersion = 0; },
       "This project uses schema version 0, but this Tamborix build supports up to version 2."},
      {"schema 3", [](auto& m) { m.projectSchemaVersion = 3; },
       "This project uses schema version 3, but this Tamborix build supports up to version 2."},
      {"project size", [](auto& m) { m.projectSizeBytes = kJsonLimit + 1; },
       "The embedded project document exceeds the safe size limit."},
      {"project digest", [](auto& m) { m.projectSha256 = "abc"; }, "A project bundle contains an invalid SHA-256 digest."},
      {"three stems", [](auto& m) { m.stems.emplace("bass", stem_asset("bass")); },
       "The project bundle declares too many separated stems."},
      {"blank media type", [](auto& m) { m.source->mediaType = "   "; },
       "Project asset 'assets/source.flac' has no media type."},
      {"asset size", [](auto& m) { m.source->sizeBytes = kAssetLimit + 1; },
       "Project asset 'assets/source.flac' exceeds the safe size limit."},
      {"asset entry before its name", [](auto& m) { m.source->entry = "../a.flac"; m.source->originalName = ".."; },
       "Project bundle contains unsafe entry path '../a.flac'."},
      {"asset name before its digest", [](auto& m) { m.source->originalName = "a/b"; m.source->sha256 = "x"; },
       "A project asset has an unsafe original file name."},
      {"asset digest before its media type", [](auto& m) { m.source->sha256 = "x"; m.source->mediaType = ""; },
       "A project bundle contains an invalid SHA-256 digest."},
      {"asset media type before its size", [](auto& m) { m.source->mediaType = ""; m.source->sizeBytes = kAssetLimit + 1; },
       "Project asset 'assets/source.flac' has no media type."},
      {"source record before its entry form", [](auto& m) { m.source->entry = "assets/source."; m.source->mediaType = " "; },
       "Project asset 'assets/source.' has no media type."},
      {"stem id before its record", [](auto& m) { m.stems.erase("other"); m.stems.emplace("bass", stem_asset("bass")); m.stems["bass"].sha256 = "x"; },
       "The project bundle declares unsupported stem 'bass'."},
      {"stem record before its entry form", [](auto& m) { m.stems["drums"].mediaType = "audio/x-wav"; m.stems["drums"].sha256 = "x"; },
       "A project bundle contains an invalid SHA-256 digest."},
      {"source before the stems", [](auto& m) { m.source->entry = "assets/source."; m.stems["drums"].mediaType = ""; },
       "The source audio uses an unsupported bundle entry."},
      {"stem count before the source", [](auto& m) { m.stems.emplace("bass", stem_asset("bass")); m.source->mediaType = ""; },
       "The project bundle declares too many separated stems."},
      {"empty extension", [](auto& m) { m.source->entry = "assets/source."; },
       "The source audio uses an unsupported bundle entry."},
      {"dash in extension", [](auto& m) { m.source->entry = "assets/source.m-4a"; },
       "The source audio uses an unsupported bundle entry."},
      {"13 letters", [](auto& m) { m.source->entry = "assets/source.abcdefghijklm"; },
       "The source audio uses an unsupported bundle entry."},
      {"unknown stem", [](auto& m) { m.stems.erase("other"); m.stems.emplace("bass", stem_asset("bass")); },
       "The project bundle declares unsupported stem 'bass'."},
      {"stem at the other path", [](auto& m) { m.stems["drums"].entry = stem_entry("other"); },
       "The drums stem uses an unsupported bundle entry or media type."},
      {"stem media type", [](auto& m) { m.stems["drums"].mediaType = "audio/x-wav"; },
       "The drums stem uses an unsupported bundle entry or media type."},
  };
  // If the starting manifest failed, the errors below would prove nothing about the changes.
  EXPECT_TRUE(validate_manifest(good_manifest()));
  for (const Case& c : cases) {
    TamborixBundleManifest m = good_manifest();
    c.change(m);
    EXPECT_EQ(error_of(validate_manifest(m)), c.error) << c.what;
  }
  TamborixBundleManifest upper = good_manifest();
  // An upper-case extension is allowed in the entry, and it is not compared with the original name
  // or the media type, which still say flac here.
  upper.source->entry = "assets/source.MP3";
  EXPECT_TRUE(validate_manifest(upper));
}

TEST(BundleFormat, ManifestJsonIsStrict) {
  const TamborixBundleManifest m = good_manifest();
  const std::string text = m.to_json();
  // The two-space indentation and the key order are checked as text, so a change in the writer's
  // layout shows here.
  EXPECT_TRUE(text.starts_with("{\n  \"bundleVersion\": 1,\n  \"product\": \"tamborix\",\n"));
  EXPECT_EQ(TamborixBundleManifest::from_json_slice(text), m);

  TamborixBundleManifest bare = m;
  // No source means no source key at all, whereas an empty stem map is still written as {}.
  bare.source.reset();
  bare.stems.clear();
  const std::string bare_text = bare.to_json();
  EXPECT_EQ(bare_text.find("source"), std::string::npos);
  EXPECT_NE(bare_text.find("\"stems\": {}"), std::string::npos);

  // Left without its closing brace, so each check can append its own keys. It holds the six
  // required fields; source and stems may be missing.
  const std::string head = "{\"bundleVersion\":1,\"product\":\"tamborix\",\"projectSchemaVersion\":2,"
                           "\"projectEntry\":\"project.json\",\"projectSizeBytes\":1,\"projectSha256\":\"" + kDigest + "\"";
  auto minimal = TamborixBundleManifest::from_json_slice(head + ",\"note\":3}");
  ASSERT_TRUE(minimal) << minimal.error();
  EXPECT_FALSE(minimal->source);
  EXPECT_TRUE(minimal->stems.empty());
  auto null_source = TamborixBundleManifest::from_json_slice(head + ",\"source\":null}");
  ASSERT_TRUE(null_source) << null_source.error();
  EXPECT_FALSE(null_source->source);
  // null stands for an absent source but not for absent stems.
  EXPECT_EQ(TamborixBundleManifest::from_json_slice(head + ",\"stems\":null}").error(),
            "invalid type: null, expected a map");
  // A stem id given twice keeps the later value; a record key given twice is refused.
  const auto asset_text = [](std::string_view name) {
    return "{\"entry\":\"assets/stems/drums.wav\",\"originalName\":\"" + std::string(name) +
           "\",\"mediaType\":\"audio/wav\",\"sizeBytes\":1,\"sha256\":\"" + kDigest + "\"}";
  };
  auto twice = TamborixBundleManifest::from_json_slice(head + ",\"stems\":{\"drums\":" + asset_text("a.wav") +
                                                       ",\"drums\":" + asset_text("b.wav") + "}}");
  ASSERT_TRUE(twice) << twice.error();
  EXPECT_EQ(twice->stems.at("drums").originalName, "b.wav");
  std::string repeated_key = asset_text("a.wav");
  // Goes in right after the opening brace, so sizeBytes comes twice within one record.
  repeated_key.insert(1, "\"sizeBytes\":2,");
  EXPECT_EQ(TamborixBundleManifest::from_json_slice(head + ",\"stems\":{\"drums\":" + repeated_key + "}}").error(),
            "duplicate field `sizeBytes`");
  // A repeated top-level key, text after the closing brace and missing required fields are each
  // refused.
  EXPECT_FALSE(TamborixBundleManifest::from_json_slice(head + ",\"product\":\"tamborix\"}"));
  EXPECT_FALSE(TamborixBundleManifest::from_json_slice(head + "} x"));
  EXPECT_FALSE(TamborixBundleManifest::from_json_slice("{\"bundleVersion\":1}"));
  // The array form of the records, in key order.
  auto array = TamborixBundleManifest::from_json_slice("[1,\"tamborix\",2,\"project.json\",1,\"" + kDigest + "\"]");
  ASSERT_TRUE(array) << array.error();
  EXPECT_EQ(array->projectSizeBytes, 1U);
  // Six elements were enough above, since the last two fields may be left out; two are not, and
  // the message counts all 8 fields.
  auto short_array = TamborixBundleManifest::from_json_slice("[1,\"tamborix\"]");
  ASSERT_FALSE(short_array);
  EXPECT_NE(short_array.error().find("struct TamborixBundleManifest with 8 elements"), std::string::npos)
      << short_array.error();
  auto wrong = TamborixBundleManifest::from_json_slice("7");
  ASSERT_FALSE(wrong);
  EXPECT_NE(wrong.error().find("struct TamborixBundleManifest"), std::string::npos);
}

}  // namespace

namespace {

TEST(BundleFormat, MediaTypesByTheirMarks) {
  using namespace std::string_literals;
  const auto bytes = [](std::initializer_list<int> head) {
    std::string b;
    for (int c : head) b.push_back(static_cast<char>(c));
    return b;
  };
  // An ID3v2 tag of 5 bytes (its size in 7-bit bytes) and its header.
  const std::string id3 = std::string("ID3\x04\x00\x00\x00\x00\x00\x05", 10) + "tags!";
  // The tag is a 10-byte header plus 5 bytes of content, so the audio mark stands at offset 15 and
  // not at 0. The s suffix keeps the zero bytes inside a literal. In the M4A case the literal is
  // split after \x20, because f is a hex digit and would be taken into the escape.
  // application/octet-stream accepts whatever comes, while an unknown type is refused even for a
  // good RIFF head.
  const struct {
    const char* type;
    std::string head;
    bool is;
  } cases[] = {
      {"audio/wav", "RIFF\x24\0\0\0WAVEfmt "s, true},
      {"audio/wav", "RIFF\x24\0\0\0AVI LIST"s, false},
      {"audio/wav", "fLaC\0\0\0\x22"s, false},
      {"audio/flac", "fLaC\0\0\0\x22"s, true},
      {"audio/flac", id3 + "fLaC", true},
      {"audio/flac", "RIFF\x24\0\0\0WAVE"s, false},
      {"audio/mpeg", bytes({0xFF, 0xFB, 0x90, 0x64}), true},
      {"audio/mpeg", id3 + bytes({0xFF, 0xFB, 0x90, 0x64}), true},
      {"audio/mpeg", "OggS\0\x02"s, false},
      {"audio/mp4", std::string("\0\0\0\x20" "ftypM4A ", 12), true},
      {"audio/mp4", bytes({0xFF, 0xF1, 0x50, 0x80}), true},
      {"audio/mp4", "RIFF\x24\0\0\0WAVE"s, false},
      {"audio/ogg", "OggS\0\x02"s, true},
      {"application/octet-stream", "anything at all", true},
      {"application/octet-stream", "", true},
      {"audio/x-unknown", "RIFF\x24\0\0\0WAVE"s, false},
      {"audio/wav", "", false},
  };
  for (const auto& c : cases) {
    const std::string& head = c.head;
    const auto read_at = [&](std::uint64_t offset, std::span<std::uint8_t> out) -> std::size_t {
      // Past the end nothing is copied. This check must come first, because head.size() - offset
      // is unsigned and would wrap to a huge count. A request that reaches beyond the end gets the
      // bytes that are left.
      if (offset >= head.size()) return 0;
      const std::size_t n = std::min<std::uint64_t>(out.size(), head.size() - offset);
      std::copy_n(head.begin() + static_cast<std::ptrdiff_t>(offset), n, out.begin());
      return n;
    };
    EXPECT_EQ(is_of_media_type(c.type, read_at), c.is) << c.type << " " << ::testing::PrintToString(head);
  }
}

}  // namespace
