// Everything that opens a file the user named for reading refuses a named
// pipe at once instead of waiting for a writer that never comes.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "../support/fifo.hpp"
#include "../support/temp_folder.hpp"
#include "engine/infra/audio/decode.hpp"
#include "engine/infra/bundle/assets.hpp"
#include "engine/infra/bundle/read.hpp"
#include "engine/infra/midi/import.hpp"

namespace {

namespace fs = std::filesystem;

class NamedPipeTest : public temp_folder::Fixture {
 protected:
  NamedPipeTest() : Fixture("named-pipe") {}
};

// Folds results of different types into one string, so that the readers share one function
// signature. A reader that wrongly succeeds yields "ok", which matches none of the expected
// errors.
template <class T>
std::string error_of(const std::expected<T, std::string>& r) {
  return r ? std::string("ok") : r.error();
}

TEST_F(NamedPipeTest, ReadersRefuseAPipeWithoutWaiting) {
  namespace bundle = engine::infra::bundle;
  struct Case {
    const char* what;
    std::function<std::string(const std::string&)> read;
    std::string error;
  };
  const Case cases[] = {
      {"project", [](const std::string& p) { return error_of(bundle::open_project_file(p)); },
       "Could not open 'project.tmbx': Not a regular file"},
      {"bundle", [](const std::string& p) { return error_of(bundle::read_project_bundle(p)); },
       "Could not open 'bundle.tmbx': Not a regular file"},
      {"digest", [](const std::string& p) { return error_of(bundle::sha256_file_hex(p)); }, "Not a regular file"},
      {"MIDI", [](const std::string& p) { return error_of(engine::infra::midi::import_midi_file(p)); },
       "Could not read MIDI file: Not a regular file"},
  };
  for (const Case& c : cases) {
    // The case name becomes the file name: "project" gives project.tmbx, which is the name its
    // expected error quotes.
    const fs::path pipe = dir_ / (std::string(c.what) + ".tmbx");
    std::string error;
    // The reader's message is captured by reference inside the call, so one run yields both facts:
    // that it did not wait, and why it refused.
    EXPECT_FALSE(fifo::blocks_on(pipe, [&] { error = c.read(pipe.string()); })) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
  }
}

}  // namespace
