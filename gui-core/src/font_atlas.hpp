#pragma once
// One baked font atlas over ImGui's FreeType builder, and the state that
// decides when a new one is needed.

#include <imgui.h>

#include <condition_variable>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <unordered_set>
#include <vector>

#include "gui_core/fonts.hpp"

namespace gui_core {

// Sizes are kept in half points.
using HalfPoints = int;
HalfPoints half_points(float em);

struct BakedFace {
  ImFont* font = nullptr;
  float ratio = 1.0f;  // of the family's first font
};

// What an atlas is baked from.
struct AtlasRequest {
  FontDefinitions defs;
  std::set<std::pair<FontFamily, HalfPoints>> faces;
  std::set<char32_t> code_points;
};

struct BakedAtlas {
  std::unique_ptr<ImFontAtlas> atlas;
  std::vector<std::shared_ptr<const std::vector<std::uint8_t>>> keep_alive;
  std::vector<ImWchar> ranges;
  std::map<std::pair<FontFamily, HalfPoints>, BakedFace> faces;
  AtlasRequest request;
  std::unordered_set<char32_t> baked;  // code points some font of the atlas draws
  FontAtlasStats stats;
  ~BakedAtlas();
};

std::expected<std::unique_ptr<BakedAtlas>, Error> bake_atlas(AtlasRequest request);

// The atlas in use and the rebuilds waiting for or running on the builder thread.
class FontAtlasManager {
 public:
  FontAtlasManager();
  ~FontAtlasManager();
  FontAtlasManager(const FontAtlasManager&) = delete;
  FontAtlasManager& operator=(const FontAtlasManager&) = delete;

  // Bakes the first atlas now, on the calling thread.
  std::expected<void, Error> install(FontDefinitions defs, std::span<const std::string_view> texts);
  bool installed() const { return current_ != nullptr; }
  std::optional<FontDefinitions> definitions() const {
    if (!current_) return std::nullopt;
    return current_->request.defs;
  }
  // Notes text that is about to be shown; missing glyphs or sizes start a rebuild.
  void note_text(FontFamily family, float em, std::string_view text) const;
  void prepare_text(std::string_view text);
  // The face that draws `family` at `em`: the baked size nearest to it.
  std::optional<BakedFace> face(FontFamily family, float em) const;
  // Takes a finished rebuild; true when the atlas changed.
  bool adopt_ready();
  ImFontAtlas* atlas() const { return current_ ? current_->atlas.get() : nullptr; }
  FontAtlasStats stats() const;
  // Waits for a running rebuild (tests and benchmarks).
  void wait_idle() const;
  // Called from the builder thread when a rebuild is ready to be adopted.
  void set_wake(std::function<void()> wake);

 private:
  void start_rebuild_locked() const;
  std::unique_ptr<BakedAtlas> current_;
  mutable std::mutex mutex_;
  mutable std::condition_variable idle_cv_;
  mutable std::set<std::pair<FontFamily, HalfPoints>> wanted_faces_;
  mutable std::set<char32_t> wanted_points_;
  mutable std::unordered_set<char32_t> absent_;  // no font of the atlas has them
  mutable bool running_ = false;
  mutable std::unique_ptr<BakedAtlas> ready_;
  mutable std::thread worker_;
  std::function<void()> wake_;
};

}  // namespace gui_core
