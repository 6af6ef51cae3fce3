/*
 * Checks how dropped or pasted `text/uri-list` data turns into local file paths. `local_path`
 * judges a single URI against the machine's host name and gives either the decoded path or
 * nothing; `local_paths` splits a whole list into lines and keeps the paths of the usable ones in
 * their order. An entry that cannot be used is left out and does not spoil the rest of the list.
 */
#include "gui_core/uri_list.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace gui_core::uri_list {
namespace {

TEST(UriList, OnlyLocalFileUrisWithCleanEscapesBecomePaths) {
  struct Case {
    const char* uri;
    std::optional<std::string> path;
  };
  const Case cases[] = {
      {"file:///home/ana/groove.wav", "/home/ana/groove.wav"},
      {"file://localhost/tmp/a.tmbx", "/tmp/a.tmbx"},
      {"FILE://LOCALHOST/tmp/a.tmbx", "/tmp/a.tmbx"},
      {"file://drumhost/tmp/a.wav", "/tmp/a.wav"},
      {"file://DrumHost/tmp/a.wav", "/tmp/a.wav"},
      {"file:///tmp/My%20Song%21.flac", "/tmp/My Song!.flac"},
      {"file:///tmp/%E6%AD%8C.mp3", "/tmp/\xE6\xAD\x8C.mp3"},
      {"file:///tmp/%2e%2E/x", "/tmp/../x"},
      {"file:///tmp/raw \xC3\xA9.wav", "/tmp/raw \xC3\xA9.wav"},
      // Another machine, another scheme, or no authority at all.
      {"file://otherhost/tmp/a.wav", std::nullopt},
      {"file://drumhost.example/tmp/a.wav", std::nullopt},
      {"file://user@localhost/tmp/a.wav", std::nullopt},
      {"file://localhost:80/tmp/a.wav", std::nullopt},
      {"file:/tmp/a.wav", std::nullopt},
      {"file://localhost", std::nullopt},
      {"http://localhost/tmp/a.wav", std::nullopt},
      {"smb://share/a.wav", std::nullopt},
      {"/tmp/a.wav", std::nullopt},
      {"", std::nullopt},
      // Escapes must be complete, hexadecimal and not NUL.
      {"file:///tmp/a%2", std::nullopt},
      {"file:///tmp/a%", std::nullopt},
      {"file:///tmp/a%zz.wav", std::nullopt},
      {"file:///tmp/a%00.wav", std::nullopt},
      {"file:///tmp/a%0", std::nullopt},
      // A query or fragment names something else; control bytes never belong.
      {"file:///tmp/a.wav?x=1", std::nullopt},
      {"file:///tmp/a.wav#t=3", std::nullopt},
      {"file:///tmp/a\tb.wav", std::nullopt},
      {"file:///tmp/a\x7F.wav", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(local_path(c.uri, "drumhost"), c.path) << c.uri;
}

// The drumhost form accepted in the table above is refused here, as the host passed in does not
// match it.
TEST(UriList, WithoutAHostNameOnlyTheLocalFormsCount) {
  EXPECT_EQ(local_path("file:///a", ""), "/a");
  EXPECT_EQ(local_path("file://localhost/a", ""), "/a");
  EXPECT_EQ(local_path("file://drumhost/a", ""), std::nullopt);
}

TEST(UriList, ListsSkipCommentsBlankLinesAndUnusableEntries) {
  // Mixes CRLF with a bare LF and leaves the last line unterminated; all three endings must yield
  // an entry. `%G1` fails because G is no hexadecimal digit.
  const std::string list =
      "# dragged from the file manager\r\n"
      "file:///tmp/one.wav\r\n"
      "\r\n"
      "http://example.com/two.wav\r\n"
      "file:///tmp/bad%G1.wav\r\n"
      "file:///tmp/three%20x.mid\n"
      "file:///tmp/last.tmbx";
  EXPECT_EQ(local_paths(list, "drumhost"),
            (std::vector<std::string>{"/tmp/one.wav", "/tmp/three x.mid", "/tmp/last.tmbx"}));
  EXPECT_TRUE(local_paths("", "drumhost").empty());
  EXPECT_TRUE(local_paths("\r\n\r\n# only a comment\r\n", "drumhost").empty());
}

}  // namespace
}  // namespace gui_core::uri_list
