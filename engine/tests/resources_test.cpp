/*
 * Checks where the engine looks for its drum model and what it tells the user about separation.
 * resource_folders gives an ordered list, locate_drum_model takes the first acceptable model from
 * it unless an explicit path is set, and probe_model_status turns the result, together with the
 * search for ONNX Runtime, into a status. The tests steer all this through environment variables
 * and files in a temporary folder, so they depend on process-wide state that has to be put back
 * after each change.
 */
#include "engine/resources.hpp"

#include <grp.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "demix_core/separation.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace fs = std::filesystem;
namespace resources = engine::resources;

namespace {

// A digest the build could have been configured with.
constexpr std::string_view kDigest = "4f3c2a1b00000000000000000000000000000000000000000000000000000001";

// Gives each test a temporary folder that passes the permission check of the model lookup, and an
// environment without an explicit model or runtime path.
class ResourcesTest : public temp_folder::Fixture {
 protected:
  ResourcesTest() : Fixture("resources") {}

  void SetUp() override {
    Fixture::SetUp();
    // A loose umask could leave the folder writable by others, and the lookup would then skip
    // models placed directly in it.
    fs::permissions(dir_, fs::perms::group_write | fs::perms::others_write, fs::perm_options::remove);
  }
  fs::path make_file(const fs::path& rel, std::string_view content = "model") {
    const fs::path p = dir_ / rel;
    fs::create_directories(p.parent_path());
    // The stream is a temporary, so the file is flushed and closed before the path is returned.
    std::ofstream(p) << content;
    return p;
  }
  // On Linux this link names the running binary. The expected folders are built from it because
  // the search is relative to the executable, not to the working directory.
  static fs::path exe_folder() { return fs::read_symlink("/proc/self/exe").parent_path(); }

  // Kept for the whole test, because an explicit path from the developer's shell would override
  // the folder search. Tests that need a value set it in a narrower scope.
  ScopedEnv no_model_{"TAMBORIX_HTDEMUCS_ORT_MODEL_PATH", nullptr};
  ScopedEnv no_dylib_{"ORT_DYLIB_PATH", nullptr};
};

TEST_F(ResourcesTest, FolderOrder) {
  const ScopedEnv res("TAMBORIX_RESOURCES", (dir_ / "res").c_str());
  const ScopedEnv home("HOME", (dir_ / "home").c_str());
  const ScopedEnv cache("XDG_CACHE_HOME", "relative/cache");  // not absolute: ignored
  const ScopedEnv data("XDG_DATA_HOME", (dir_ / "data").c_str());
  const fs::path e = exe_folder();
  // Order matters because the first usable model wins. As the relative cache path is ignored, the
  // cache entries fall back to .cache under HOME, while the absolute data path is used directly.
  const std::vector<fs::path> want = {
      dir_ / "res",
      e / "resources",
      e / "resources/models",
      e,
      e.parent_path() / "Resources/resources",
      e.parent_path() / "Resources/resources/models",
      e.parent_path() / "Resources",
      "/usr/bin/resources",
      "/usr/local/bin/resources",
      "/usr/share/tamborix/resources",
      "/opt/tamborix/resources",
      dir_ / "home/.cache/tamborix-dev/models",
      dir_ / "home/.cache/tamborix/models",
      dir_ / "data/tamborix",
      dir_ / "data/tamborix/resources",
  };
  EXPECT_EQ(resources::resource_folders(), want);
}

TEST_F(ResourcesTest, AdjacentDuplicatesGoAndAnEmptyValueIsUnset) {
  {
    // The trailing slash makes this a different fs::path from the built-in entry, though both name
    // one folder. Duplicate removal must see past that, and the first spelling is the one kept.
    const ScopedEnv res("TAMBORIX_RESOURCES", (exe_folder() / "resources/").c_str());
    const auto list = resources::resource_folders();
    ASSERT_GE(list.size(), 2U);
    EXPECT_EQ(list[0], exe_folder() / "resources/");
    EXPECT_EQ(list[1], exe_folder() / "resources/models");  // the same folder was not listed twice
  }
  const ScopedEnv empty("TAMBORIX_RESOURCES", "");
  EXPECT_EQ(resources::resource_folders().front(), exe_folder() / "resources");
}

TEST_F(ResourcesTest, ModelLookup) {
  const ScopedEnv res("TAMBORIX_RESOURCES", dir_.c_str());
  EXPECT_EQ(resources::locate_drum_model().error(),
            "Could not find bundled HTDemucs FT Drums model (htdemucs-ft-drums/htdemucs_ft_drums.onnx).");

  // Files are added from the lowest priority to the highest, so each new one must take over from
  // the one before: flat, then under models/, then directly in the model's own folder.
  const fs::path flat = make_file("htdemucs_ft_drums.onnx");
  EXPECT_EQ(resources::locate_drum_model().value(), flat);
  const fs::path nested = make_file("models/htdemucs-ft-drums/htdemucs_ft_drums.onnx");
  EXPECT_EQ(resources::locate_drum_model().value(), nested);
  const fs::path first = make_file("htdemucs-ft-drums/htdemucs_ft_drums.onnx");
  EXPECT_EQ(resources::locate_drum_model().value(), first);

  // A dangling link is skipped like a missing file; a link to a file is used.
  fs::remove(first);
  fs::create_symlink(dir_ / "nowhere.onnx", first);
  EXPECT_EQ(resources::locate_drum_model().value(), nested);
  fs::remove(first);
  fs::create_symlink(flat, first);
  // The path of the link itself is returned, not the file it points to.
  EXPECT_EQ(resources::locate_drum_model().value(), first);
}

TEST_F(ResourcesTest, ModelsInFoldersOthersCanWriteAreSkipped) {
  const ScopedEnv res("TAMBORIX_RESOURCES", dir_.c_str());
  const fs::path shared = make_file("htdemucs-ft-drums/htdemucs_ft_drums.onnx");
  // This model has the better position, so only the permissions of its folder can make the lookup
  // pass on to the flat file.
  fs::permissions(shared.parent_path(), fs::perms::others_write, fs::perm_options::add);
  const fs::path safe = make_file("htdemucs_ft_drums.onnx");
  EXPECT_EQ(resources::locate_drum_model().value(), safe);

  // Without another model the refusal says which file and why, also in the status the user sees.
  fs::remove(safe);
  const std::string why = " was skipped because its folder " + shared.parent_path().string() +
                          " is writable by all users.";
  EXPECT_EQ(resources::locate_drum_model().error(),
            "Could not find bundled HTDemucs FT Drums model (htdemucs-ft-drums/htdemucs_ft_drums.onnx). " +
                shared.string() + why);
  // The status adds its own text about onset analysis, so the reason is searched for rather than
  // compared whole.
  EXPECT_NE(resources::probe_model_status(kDigest).detail.find(shared.string() + why), std::string::npos);
}

// Installed with a umask of 002, a model is writable by the user's own group only.
TEST_F(ResourcesTest, ModelsWritableByTheUsersOwnGroupAreUsed) {
  // Files normally get the effective group of the process. Group write is harmless only if nobody
  // else is listed in that group, so the test runs only with an empty member list. The result
  // points to static storage that a later group lookup may overwrite, so it is read at once.
  const group* own = ::getgrgid(::getegid());
  if (own == nullptr || (own->gr_mem != nullptr && own->gr_mem[0] != nullptr))
    GTEST_SKIP() << "the primary group is shared with other users";
  const ScopedEnv res("TAMBORIX_RESOURCES", dir_.c_str());
  const fs::path model = make_file("htdemucs-ft-drums/htdemucs_ft_drums.onnx");
  // A umask of 002 turns 0777 into 0775 for folders and 0666 into 0664 for files.
  fs::permissions(model.parent_path(), fs::perms(0775));
  fs::permissions(model, fs::perms(0664));
  EXPECT_EQ(resources::locate_drum_model().value(), model);
}

TEST_F(ResourcesTest, ExplicitModelPath) {
  const fs::path model = make_file("elsewhere/my.onnx");
  {
    const ScopedEnv path("TAMBORIX_HTDEMUCS_ORT_MODEL_PATH", model.c_str());
    EXPECT_EQ(resources::locate_drum_model().value(), model);
  }
  {
    const ScopedEnv res("TAMBORIX_RESOURCES", dir_.c_str());
    // A usable model sits in the resource folder, yet a wrong explicit path must be an error and
    // not fall back to it silently.
    make_file("htdemucs_ft_drums.onnx");
    const ScopedEnv folder("TAMBORIX_HTDEMUCS_ORT_MODEL_PATH", (dir_ / "elsewhere").c_str());
    EXPECT_EQ(resources::locate_drum_model().error(),
              "TAMBORIX_HTDEMUCS_ORT_MODEL_PATH does not point to a model file: " + (dir_ / "elsewhere").string());
  }
  // The working directory belongs to the whole process, so it is saved here and put back below for
  // the tests that follow.
  const fs::path cwd = fs::current_path();
  fs::current_path(dir_);
  {
    const ScopedEnv relative("TAMBORIX_HTDEMUCS_ORT_MODEL_PATH", "elsewhere/my.onnx");
    EXPECT_EQ(resources::locate_drum_model().value(), fs::path("elsewhere/my.onnx"));  // as given
  }
  fs::current_path(cwd);
}

TEST_F(ResourcesTest, ProbeStatuses) {
  const ScopedEnv res("TAMBORIX_RESOURCES", dir_.c_str());
  // Keeps a model in the user's real cache from being found, which would break the first
  // expectation.
  const ScopedEnv home("HOME", (dir_ / "home").c_str());
  const auto no_model = resources::probe_model_status(kDigest);
  EXPECT_EQ(no_model.backend, "onset-fallback");
  EXPECT_EQ(no_model.modelName, "HTDemucs FT Drums");
  EXPECT_FALSE(no_model.available);
  EXPECT_EQ(no_model.detail,
            "Could not find bundled HTDemucs FT Drums model (htdemucs-ft-drums/htdemucs_ft_drums.onnx). Onset "
            "classification remains available for isolated drum tracks.");

  // With a model in place the probe gets past its first step, and the next failures come from the
  // runtime.
  const fs::path model = make_file("models/htdemucs-ft-drums/htdemucs_ft_drums.onnx");
  {
    // An explicit library path that is missing is reported by name, with no search elsewhere.
    const ScopedEnv dylib("ORT_DYLIB_PATH", (dir_ / "missing.so").c_str());
    const auto no_runtime = resources::probe_model_status(kDigest);
    EXPECT_EQ(no_runtime.backend, "onset-fallback");
    EXPECT_EQ(no_runtime.detail, "ONNX Runtime unavailable (model runtime unavailable: explicit ONNX Runtime library "
                                 "is not a file: " +
                                     (dir_ / "missing.so").string() + "); onset analysis remains ready.");
  }
  // The override has ended, so the runtime is searched for. The first place tried lies below the
  // folder that holds the model; the rest of the list is left open by comparing only the start.
  const auto searched = resources::probe_model_status(kDigest);
  EXPECT_TRUE(searched.detail.starts_with(
      "ONNX Runtime unavailable (model runtime unavailable: ONNX Runtime binary was not found. Searched: " +
      (dir_ / "models/htdemucs-ft-drums/models/onnxruntime/linux-x64/libonnxruntime.so").string() + ", "))
      << searched.detail;

  // Skips only the ready case; the fallback checks above have already run.
  if (std::string_view(TEST_ONNX_RUNTIME).empty()) GTEST_SKIP() << "ONNX Runtime is not installed";
  const ScopedEnv dylib("ORT_DYLIB_PATH", TEST_ONNX_RUNTIME);
  // The model file holds just the text "model", so a ready status means that model and runtime
  // were found, not that the model's content was verified.
  const auto ready = resources::probe_model_status(kDigest);
  EXPECT_EQ(ready, (engine::domain::AnalysisModelStatus{
                       "htdemucs-ort+onset", "HTDemucs FT Drums", true,
                       "Local offline HTDemucs drum separation and transient classifier ready."}));
  (void)model;
}

// A build without a model digest can verify no model: it must not claim separation.
TEST_F(ResourcesTest, ProbeWithoutAModelDigestFallsBack) {
  const ScopedEnv res("TAMBORIX_RESOURCES", dir_.c_str());
  // The model is where the lookup finds it, so the fallback below can only come from the digest.
  make_file("models/htdemucs-ft-drums/htdemucs_ft_drums.onnx");
  const std::string zeros(64, '0');
  for (std::string_view placeholder : {std::string_view(zeros), std::string_view()}) {
    const auto status = resources::probe_model_status(placeholder);
    EXPECT_EQ(status, (engine::domain::AnalysisModelStatus{
                          "onset-fallback", "HTDemucs FT Drums", false,
                          "This build has no HTDemucs FT Drums model digest, so no model can be verified. Onset "
                          "classification remains available for isolated drum tracks."}));
  }
  EXPECT_TRUE(demix_core::specialist::is_placeholder_digest(zeros));
  EXPECT_FALSE(demix_core::specialist::is_placeholder_digest(kDigest));
  // The single 1 is the last of 64 characters, so a check that stopped at the leading digits would
  // give the wrong answer.
  EXPECT_FALSE(demix_core::specialist::is_placeholder_digest(std::string(63, '0') + "1"));
}

}  // namespace
