// Files dragged onto the gallery under a real X server of each test's own by
// a small XDND source: the overlay shows while they are over the window, the
// dropped path arrives decoded, and a drag that leaves drops nothing. Skipped
// without Xvfb or ImageMagick.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "gui_core/testing/x_session.hpp"

// SDL keeps a libdbus connection (input method, screen saver) until exit;
// leak checks of sanitizer builds are about our allocations.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace {

namespace fs = std::filesystem;
using namespace gui_core::testing;

constexpr const char* kFrame = "gallery: presented";

// A file URI for an absolute path: everything but unreserved bytes and "/" escaped.
std::string file_uri(const std::string& path) {
  std::string out = "file://";
  for (const char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                       c == '-' || c == '.' || c == '_' || c == '~';
    if (plain) {
      out.push_back(static_cast<char>(c));
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

struct DropScene {
  XSession x;
  fs::path dir;
  fs::path gallery_log;
  fs::path source_log;
  fs::path go;
  pid_t gallery = -1;
  pid_t source = -1;

  explicit DropScene(const std::string& name)
      : dir(fs::temp_directory_path() / ("arvel-drop-" + name + "-" + std::to_string(::getpid()))),
        gallery_log(dir / "gallery.log"),
        source_log(dir / "source.log"),
        go(dir / "go") {
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  ~DropScene() {
    stop(source);
    stop(gallery);
    if (!::testing::Test::HasFailure()) fs::remove_all(dir);
  }
  // Opened, and a few frames presented since.
  bool open_gallery() {
    gallery = spawn({ARVEL_GALLERY_PATH, "--quit-after", "60", "--at-origin", "--log-frames"}, gallery_log);
    return gallery > 0 && wait_for(gallery_log, "accent control at") && wait_for_more(gallery_log, kFrame, 5);
  }
  // The frame that showed what the gallery just logged has been presented.
  bool presented() const { return wait_for_more(gallery_log, kFrame, 2); }
  // The source's standard output is its progress; its errors follow it.
  void start_source(std::vector<std::string> args) {
    const std::string cmd = std::string("exec '") + ARVEL_XDND_SOURCE_PATH + "'";
    args.insert(args.begin(), {"sh", "-c", cmd + " \"$@\" >'" + source_log.string() + "' 2>&1", "xdnd_source"});
    source = spawn(args, dir / "source.stderr");
  }
  void shoot(const fs::path& png) const {
    fs::create_directories(png.parent_path());
    ASSERT_EQ(std::system(("import -window root '" + png.string() + "'").c_str()), 0);
  }
  std::string logs() const { return read_file(gallery_log) + "\n--- source\n" + read_file(source_log); }
};

std::optional<std::string> missing_tools() { return XSession::missing_tools(false, {"import", "convert"}); }

// The light quadrant of the foundations page (bottom left, above the status bar).
constexpr const char* kLightQuadrant = "-crop 600x240+40+540";

TEST(GalleryDrop, FilesOverTheWindowShowTheOverlayAndTheDropDeliversThePath) {
  if (auto m = missing_tools()) GTEST_SKIP() << *m << " is not installed";
  DropScene scene("drop");
  ASSERT_TRUE(scene.x.ready()) << scene.x.error();
  const fs::path file = scene.dir / "Groove take 1 \u00e9.wav";
  std::ofstream(file) << "RIFF";
  ASSERT_TRUE(scene.open_gallery()) << scene.logs();
  const fs::path before = scene.dir / "before.png";
  scene.shoot(before);
  const double light_before = measure(before, kLightQuadrant, "mean");
  EXPECT_GT(light_before, 0.7) << "the light quadrant, no overlay yet";

  // Another host's file and a broken escape come along and are left out.
  scene.start_source({"--at", "700", "400", "--uri", "file://otherhost/tmp/x.wav", "--uri", file_uri(file.string()),
                      "--uri", "file:///tmp/bad%zz.wav", "--go", scene.go.string()});
  ASSERT_TRUE(wait_for(scene.source_log, "hovering")) << scene.logs();
  EXPECT_NE(read_file(scene.source_log).find("status accept=1"), std::string::npos) << scene.logs();
  ASSERT_TRUE(wait_for(scene.gallery_log, "gallery: files over the window")) << scene.logs();
  ASSERT_TRUE(scene.presented()) << scene.logs();
  const fs::path during = fs::path(ARVEL_SHOT_DIR) / "gallery-drop-overlay.png";
  scene.shoot(during);
  // The dark overlay dims the light quadrant; its pill sits in the middle.
  EXPECT_LT(measure(during, kLightQuadrant, "mean"), 0.5) << "no dimming seen in " << during;
  EXPECT_GT(measure(during, "-crop 360x40+530+420", "standard_deviation"), 0.05) << "no message pill in " << during;

  std::ofstream(scene.go) << "go";
  ASSERT_TRUE(wait_for(scene.source_log, "finished accepted=1")) << scene.logs();
  ASSERT_TRUE(wait_for(scene.gallery_log, "gallery: dropped " + file.string() + "\n")) << scene.logs();
  const std::string log = read_file(scene.gallery_log);
  EXPECT_NE(log.find("gallery: files gone"), std::string::npos) << scene.logs();
  EXPECT_EQ(log.find("gallery: dropped"), log.rfind("gallery: dropped")) << "one path only: " << scene.logs();
  ASSERT_TRUE(scene.presented()) << scene.logs();
  const fs::path after = scene.dir / "after.png";
  scene.shoot(after);
  EXPECT_GT(measure(after, kLightQuadrant, "mean"), 0.7) << "the overlay is gone after the drop";
}

TEST(GalleryDrop, ADragThatLeavesHidesTheOverlayAndDropsNothing) {
  if (auto m = missing_tools()) GTEST_SKIP() << *m << " is not installed";
  DropScene scene("leave");
  ASSERT_TRUE(scene.x.ready()) << scene.x.error();
  ASSERT_TRUE(scene.open_gallery()) << scene.logs();
  scene.start_source({"--at", "500", "300", "--leave", "--go", scene.go.string()});
  ASSERT_TRUE(wait_for(scene.gallery_log, "gallery: files over the window")) << scene.logs();
  std::ofstream(scene.go) << "go";
  ASSERT_TRUE(wait_for(scene.source_log, "left")) << scene.logs();
  ASSERT_TRUE(wait_for(scene.gallery_log, "gallery: files gone")) << scene.logs();
  ASSERT_TRUE(scene.presented()) << scene.logs();
  const fs::path after = scene.dir / "after.png";
  scene.shoot(after);
  EXPECT_GT(measure(after, kLightQuadrant, "mean"), 0.7) << "the overlay is gone";
  EXPECT_EQ(read_file(scene.gallery_log).find("gallery: dropped"), std::string::npos) << scene.logs();
}

}  // namespace
