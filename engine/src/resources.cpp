/*
 * Finds the drum model and the ONNX Runtime on disk and reports which analysis can run. An ordered
 * folder list is built from the environment, the executable's place, fixed system paths and the
 * user's XDG folders; both searches use it, and for the model the first acceptable file wins. The
 * status probe checks the digest, the model and the runtime in that order, because the runtime
 * search needs the model's path. Its first failure selects the onset fallback.
 */
#include "engine/resources.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <system_error>

#include "base_core/paths.hpp"
#include "base_core/text.hpp"
#include "demix_core/separation.hpp"

namespace engine::resources {
namespace {

namespace fs = std::filesystem;
namespace paths = base_core::paths;

// Development models live here under the user's cache folder.
constexpr std::string_view kDevelopmentFolder = "tamborix-dev";
constexpr std::string_view kModelFolder = "htdemucs-ft-drums";
constexpr std::string_view kModelFile = "htdemucs_ft_drums.onnx";

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  // Copied at once, as a later change to the environment may invalidate the pointer from getenv.
  return std::string(v);
}

std::optional<fs::path> home_folder() {
  if (auto home = env("HOME"); home && !home->empty()) return fs::path(*home);
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf returns -1 when it has no fixed limit; 16384 bytes are used then.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // A return of 0 with found still null means the user has no entry, so both are tested. pw_dir
  // points into buffer, so the path is built before the buffer goes away.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
      *found->pw_dir)
    return fs::path(found->pw_dir);
  return std::nullopt;
}

// An XDG folder variable counts only when set, non-empty and absolute.
std::optional<fs::path> xdg_folder(const char* variable, std::string_view fallback_under_home) {
  // A relative value is ignored, and the fallback under the home folder is used instead.
  if (auto v = env(variable); v && !v->empty() && v->front() == '/') return fs::path(*v);
  if (auto home = home_folder()) return *home / fallback_under_home;
  return std::nullopt;
}

std::optional<fs::path> executable_folder() {
  std::error_code error;
  // On Linux this link names the running program whatever the working folder is; the error_code
  // form reports failure without throwing.
  const fs::path exe = fs::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return paths::parent(exe);
}

}  // namespace

std::vector<fs::path> resource_folders() {
  std::vector<fs::path> list;
  // An empty value counts as unset: it would make every candidate relative to the working folder.
  if (auto r = env("TAMBORIX_RESOURCES"); r && !r->empty()) list.emplace_back(*r);
  if (auto e = executable_folder()) {
    list.push_back(*e / "resources");
    list.push_back(*e / "resources/models");
    list.push_back(*e);
    // A program in /opt/app/bin also looks in /opt/app/Resources and below it.
    if (auto p = paths::parent(*e)) {
      const fs::path r = *p / "Resources";
      list.push_back(r / "resources");
      list.push_back(r / "resources/models");
      list.push_back(r);
    }
  }
  for (const char* fixed : {"/usr/bin/resources", "/usr/local/bin/resources", "/usr/share/tamborix/resources",
                            "/opt/tamborix/resources"})
    list.emplace_back(fixed);
  if (auto cache = xdg_folder("XDG_CACHE_HOME", ".cache")) {
    list.push_back(*cache / kDevelopmentFolder / "models");
    list.push_back(*cache / "tamborix" / "models");
  }
  if (auto data = xdg_folder("XDG_DATA_HOME", ".local/share")) {
    list.push_back(*data / "tamborix");
    list.push_back(*data / "tamborix" / "resources");
  }
  std::vector<fs::path> out;
  for (auto& folder : list) {
    // Only neighbours are compared. If TAMBORIX_RESOURCES names the resources folder beside the
    // executable, the two entries become one; equal folders further apart both stay, which costs a
    // repeated lookup but does not change the order.
    if (!out.empty() && paths::same_path(out.back(), folder)) continue;
    out.push_back(std::move(folder));
  }
  return out;
}

std::expected<fs::path, std::string> locate_drum_model() {
  // Once this variable is set it decides alone: a failed check returns an error and the folders
  // are not searched.
  if (auto explicit_path = env("TAMBORIX_HTDEMUCS_ORT_MODEL_PATH")) {
    const fs::path model(*explicit_path);
    if (!paths::is_file(model))
      return std::unexpected(base_core::text::fill(
          "TAMBORIX_HTDEMUCS_ORT_MODEL_PATH does not point to a model file: {}", paths::display(model)));
    // The model is parsed by native code; one that others can replace is not used.
    const onnx_core::LibrarySafety safety = onnx_core::library_safety(model);
    if (safety != onnx_core::LibrarySafety::Safe)
      return std::unexpected(base_core::text::fill("TAMBORIX_HTDEMUCS_ORT_MODEL_PATH names a model in an {}: {}; its {}.",
                                                   onnx_core::safety_text(safety), paths::display(model),
                                                   onnx_core::safety_reason(model)));
    return model;
  }
  // Each entry begins with a space because the text is appended straight after the final message;
  // it stays empty if no file was refused.
  std::string skipped;
  for (const fs::path& folder : resource_folders()) {
    // For /opt/tamborix/resources this tries the model's own folder there, then the same folder
    // under models, then the bare file. Missing files are passed over silently, while a refused
    // one is noted and the search goes on.
    for (const fs::path& candidate : {folder / kModelFolder / kModelFile, folder / "models" / kModelFolder / kModelFile,
                                     folder / kModelFile}) {
      if (!paths::is_file(candidate)) continue;
      const std::string reason = onnx_core::safety_reason(candidate);
      if (reason.empty()) return candidate;
      // A model the user installed and that is refused must say why.
      skipped += base_core::text::fill(" {} was skipped because its {}.", paths::display(candidate), reason);
    }
  }
  return std::unexpected(base_core::text::fill("Could not find bundled HTDemucs FT Drums model ({}/{}).{}",
                                               kModelFolder, kModelFile, skipped));
}

std::expected<onnx_core::RuntimeExpectation, std::string> locate_onnx_runtime(const fs::path& model) {
  const std::vector<fs::path> folders = resource_folders();
  auto found = onnx_core::locate_runtime(model, folders);
  // The runtime search's own error becomes plain text, which the probe places in its status
  // message.
  if (!found) return std::unexpected(found.error().fmt());
  return std::move(*found);
}

domain::AnalysisModelStatus probe_model_status() {
  return probe_model_status(demix_core::specialist::expected_sha256(demix_core::SpecialistKind::FtDrums));
}

// Takes the digest as an argument, so the placeholder case can be reached without changing the
// built-in value.
domain::AnalysisModelStatus probe_model_status(std::string_view expected_model_digest) {
  // Every separation would fail its verification and fall back without saying why.
  if (demix_core::specialist::is_placeholder_digest(expected_model_digest)) {
    return {"onset-fallback", "HTDemucs FT Drums", false,
            "This build has no HTDemucs FT Drums model digest, so no model can be verified. Onset classification "
            "remains available for isolated drum tracks."};
  }
  // This locates the file but does not compare it with the digest.
  auto model = locate_drum_model();
  if (!model) {
    return {"onset-fallback", "HTDemucs FT Drums", false,
            base_core::text::fill("{} Onset classification remains available for isolated drum tracks.",
                                  model.error())};
  }
  auto runtime = locate_onnx_runtime(*model);
  if (!runtime) {
    return {"onset-fallback", "HTDemucs FT Drums", false,
            base_core::text::fill("ONNX Runtime unavailable ({}); onset analysis remains ready.", runtime.error())};
  }
  return {"htdemucs-ort+onset", "HTDemucs FT Drums", true,
          "Local offline HTDemucs drum separation and transient classifier ready."};
}

}  // namespace engine::resources
