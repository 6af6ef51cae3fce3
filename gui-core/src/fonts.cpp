/*
 * Turns font bytes into baked ImGui atlases and swaps new ones in as shown text asks for more
 * glyphs or sizes. Text and sizes collect in wanted sets that grow and never shrink; a grown set
 * makes the manager bake a new atlas from a copy of them on its worker thread. A finished atlas
 * waits in ready_ until adopt_ready moves it to current_, and install leaves its result there too.
 * mutex_ guards the wanted and absent sets, ready_ and running_, while note_text and face read
 * current_ without it, so they belong on the thread that calls adopt_ready.
 */
#include "gui_core/fonts.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <imgui_freetype.h>
#include <imgui_internal.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <utility>

#include "base_core/num.hpp"
#include "font_atlas.hpp"

namespace gui_core {
namespace {

// A failed init leaves lib null, which with_face reports as BackendUnavailable.
struct FtLibrary {
  FT_Library lib = nullptr;
  FtLibrary() {
    if (FT_Init_FreeType(&lib) != 0) lib = nullptr;
  }
  ~FtLibrary() {
    if (lib != nullptr) FT_Done_FreeType(lib);
  }
};

struct FtFace {
  FT_Face face = nullptr;
  ~FtFace() {
    if (face != nullptr) FT_Done_Face(face);
  }
};

// Opens the face or says why not; FreeType reads memory in place.
std::expected<void, Error> with_face(std::span<const std::uint8_t> data, int face_index,
                                     const std::function<void(FT_Face)>& f) {
  if (data.empty()) return std::unexpected(Error{ErrorKind::InvalidInput, "empty font data"});
  // ImFontConfig holds the data size as an int, so larger data could not be baked later either.
  if (data.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return std::unexpected(Error{ErrorKind::InvalidInput, "font data too large"});
  }
  FtLibrary lib;
  if (lib.lib == nullptr) return std::unexpected(Error{ErrorKind::BackendUnavailable, "FreeType"});
  // Declared after lib so that it is destroyed first: FT_Done_FreeType also frees the library's
  // faces, and a later FT_Done_Face would touch freed memory.
  FtFace face;
  if (FT_New_Memory_Face(lib.lib, data.data(), static_cast<FT_Long>(data.size()), face_index, &face.face) != 0) {
    return std::unexpected(Error{ErrorKind::InvalidInput, "not a font FreeType can read"});
  }
  f(face.face);
  return {};
}

// Checks that FreeType can open the bytes and measures size_ratio, the line height per em. With
// ascender 1900, descender -500 and 2000 units per em the ratio is 2400 / 2000 = 1.2. Faces
// without such metrics leave it at 0 and are refused.
std::expected<FontData, Error> make(std::shared_ptr<const std::vector<std::uint8_t>> owned,
                                    std::span<const std::uint8_t> bytes, int face_index) {
  FontData d;
  d.owned = std::move(owned);
  d.bytes = bytes;
  d.face_index = face_index;
  float ratio = 0.0f;
  auto ok = with_face(bytes, face_index, [&](FT_Face face) {
    if (face->units_per_EM > 0 && face->ascender - face->descender > 0) {
      ratio = static_cast<float>(face->ascender - face->descender) / static_cast<float>(face->units_per_EM);
    }
  });
  if (!ok) return std::unexpected(ok.error());
  if (!(ratio > 0.0f) || !base_core::num::is_finite(ratio)) {
    return std::unexpected(Error{ErrorKind::InvalidInput, "font without usable vertical metrics"});
  }
  d.size_ratio = ratio;
  return d;
}

// A family's value is its index in names, so entries may be appended but not moved or removed.
struct FamilyRegistry {
  std::mutex mutex;
  std::vector<std::string> names{"proportional", "monospace", "score-music"};
};
FamilyRegistry& families() {
  static FamilyRegistry r;
  return r;
}

// ImGui's built-in face, unpacked once.
const std::vector<std::uint8_t>& builtin_face() {
  static const std::vector<std::uint8_t> bytes = [] {
    // The temporary atlas owns the unpacked data, so the bytes are copied out before it is
    // destroyed.
    ImFontAtlas tmp;
    tmp.AddFontDefault();
    const ImFontConfig& cfg = tmp.ConfigData[0];
    const auto* p = static_cast<const std::uint8_t*>(cfg.FontData);
    return std::vector<std::uint8_t>(p, p + cfg.FontDataSize);
  }();
  return bytes;
}

// Collects the code points from 0x20 to 0xFFFF; control characters and points above, such as
// U+1F600, are dropped. note_text applies the same limits, and the two must stay in step.
void append_utf8_points(std::string_view text, std::set<char32_t>& out) {
  std::size_t i = 0;
  while (i < text.size()) {
    unsigned int c = 0;
    const int n = ImTextCharFromUtf8(&c, text.data() + i, text.data() + text.size());
    if (n <= 0) break;
    i += static_cast<std::size_t>(n);
    if (c >= 0x20 && c <= 0xFFFF) out.insert(static_cast<char32_t>(c));
  }
}

}  // namespace

// Rounds to half-point steps so that close sizes share one baked face: 12.5 gives 25. The outer
// clamp keeps the result within 2 to 1024 whatever the rounding makes of a NaN.
HalfPoints half_points(float em) {
  return std::clamp(base_core::num::round_to<int>(base_core::num::clamp_pass_nan(em, 1.0f, 512.0f) * 2.0f), 2, 1024);
}

// Nothing is copied or kept alive here: the caller's bytes must outlive the FontData and each
// atlas baked from it.
std::expected<FontData, Error> FontData::borrow(std::span<const std::uint8_t> bytes, int face_index) {
  return make(nullptr, bytes, face_index);
}

std::expected<FontData, Error> FontData::own(std::vector<std::uint8_t> bytes, int face_index) {
  auto shared = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
  // The view is taken before shared is moved from; moving the pointer leaves the vector in place,
  // so the span stays valid.
  const std::span<const std::uint8_t> view(*shared);
  return make(std::move(shared), view, face_index);
}

FontFamily font_family(std::string_view name) {
  auto& r = families();
  std::lock_guard lock(r.mutex);
  for (std::size_t i = 0; i < r.names.size(); ++i)
    if (r.names[i] == name) return static_cast<FontFamily>(i);
  // Indices stop at 255. Once 256 names exist, an unknown name gets Proportional, while registered
  // names are still found above.
  if (r.names.size() > 255) return FontFamily::Proportional;
  r.names.emplace_back(name);
  return static_cast<FontFamily>(r.names.size() - 1);
}

std::string font_family_name(FontFamily family) {
  auto& r = families();
  std::lock_guard lock(r.mutex);
  const auto i = static_cast<std::size_t>(family);
  return i < r.names.size() ? r.names[i] : std::string();
}

FontDefinitions FontDefinitions::stock() {
  FontDefinitions d;
  std::vector<std::string> prop;
  const auto read = [](const char* path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), {});
  };
  // Static because borrow keeps just a view of the bytes. An absent file reads as an empty vector,
  // which borrow refuses, so that face is left out of the lists below.
  static const std::vector<std::uint8_t> dejavu = read("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  static const std::vector<std::uint8_t> dejavu_mono = read("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf");
  if (auto face = FontData::borrow(builtin_face())) {
    d.font_data.emplace("proggy-clean", *face);
    prop.push_back("proggy-clean");
  }
  if (auto face = FontData::borrow(dejavu)) {
    d.font_data.emplace("dejavu-sans", *face);
    prop.push_back("dejavu-sans");
  }
  // The built-in face is a 13-pixel bitmap design that turns to specks at
  // the 10-12 point sizes monospace text uses; an outline face leads.
  std::vector<std::string> mono = prop;
  if (auto face = FontData::borrow(dejavu_mono)) {
    d.font_data.emplace("dejavu-sans-mono", *face);
    mono.insert(mono.begin(), "dejavu-sans-mono");
  }
  d.families[FontFamily::Proportional] = prop;
  d.families[FontFamily::Monospace] = std::move(mono);
  return d;
}

std::expected<std::vector<char32_t>, Error> missing_code_points(std::span<const std::uint8_t> data, int face_index,
                                                                std::span<const char32_t> code_points) {
  std::vector<char32_t> missing;
  auto ok = with_face(data, face_index, [&](FT_Face face) {
    // Glyph index 0 is FreeType's answer for a character the font does not map. The result keeps
    // the order and duplicates of the input.
    for (char32_t c : code_points)
      if (FT_Get_Char_Index(face, c) == 0) missing.push_back(c);
  });
  if (!ok) return std::unexpected(ok.error());
  return missing;
}

BakedAtlas::~BakedAtlas() = default;

std::expected<std::unique_ptr<BakedAtlas>, Error> bake_atlas(AtlasRequest request) {
  const auto t0 = std::chrono::steady_clock::now();
  auto out = std::make_unique<BakedAtlas>();
  out->request = std::move(request);
  const AtlasRequest& rq = out->request;
  std::set<char32_t> points = rq.code_points;
  for (char32_t c = 0x20; c < 0x7F; ++c) points.insert(c);
  points.insert(0x2026);  // the ellipsis that elided text ends with
  // Folds the sorted points into inclusive first-last pairs, ended by a zero. ASCII plus the
  // ellipsis becomes 0x20, 0x7E, 0x2026, 0x2026, 0. The fonts below point into this vector, so it
  // must not grow after this.
  for (auto it = points.begin(); it != points.end();) {
    const char32_t first = *it;
    char32_t last = first;
    for (++it; it != points.end() && *it == last + 1; ++it) last = *it;
    out->ranges.push_back(static_cast<ImWchar>(first));
    out->ranges.push_back(static_cast<ImWchar>(last));
  }
  out->ranges.push_back(0);

  out->atlas = std::make_unique<ImFontAtlas>();
  ImFontAtlas& a = *out->atlas;
  a.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  std::set<const void*> kept;
  for (const auto& [family, hp] : rq.faces) {
    auto fam = rq.defs.families.find(family);
    if (fam == rq.defs.families.end()) continue;
    BakedFace face;
    for (const auto& name : fam->second) {
      auto data = rq.defs.font_data.find(name);
      if (data == rq.defs.font_data.end() || data->second.bytes.empty()) continue;
      const FontData& fd = data->second;
      // One font may serve many sizes and families; kept makes sure its buffer is held once.
      if (fd.owned && kept.insert(fd.owned.get()).second) out->keep_alive.push_back(fd.owned);
      ImFontConfig cfg;
      cfg.FontData = const_cast<std::uint8_t*>(fd.bytes.data());
      cfg.FontDataSize = static_cast<int>(fd.bytes.size());
      // Owned for AddFont, so that it does not copy the data; borrowed below.
      cfg.FontDataOwnedByAtlas = true;
      cfg.FontNo = fd.face_index;
      // The builder takes SizePixels as ascender-to-descender height, not em size, hence the
      // ratio: 24 half points at ratio 1.2 give 12 * 1.2 = 14.4 pixels.
      cfg.SizePixels = static_cast<float>(hp) * 0.5f * fd.size_ratio;
      // The first usable font of a family creates the ImFont; later ones merge into it and fill
      // the glyphs it lacks, so list order is priority. Merging targets the font added last, so
      // one face must be finished before the next begins.
      cfg.MergeMode = face.font != nullptr;
      cfg.GlyphRanges = out->ranges.data();
      cfg.PixelSnapH = true;
      std::snprintf(cfg.Name, sizeof cfg.Name, "%s %.1f", name.c_str(), static_cast<double>(hp) * 0.5);
      ImFont* f = a.AddFont(&cfg);
      // Left set, the atlas would free these bytes in its destructor, though they belong to
      // keep_alive or to the borrower's buffer.
      a.ConfigData.back().FontDataOwnedByAtlas = false;
      if (face.font == nullptr) face = {f, fd.size_ratio};
    }
    if (face.font != nullptr) out->faces[{family, hp}] = face;
  }
  // Checked before Build, which would otherwise add ImGui's default font to an empty atlas.
  if (a.ConfigData.empty()) return std::unexpected(Error{ErrorKind::InvalidInput, "no font to bake"});
  if (!a.Build()) return std::unexpected(Error{ErrorKind::InvalidInput, "the font atlas could not be built"});
  unsigned char* pixels = nullptr;
  int w = 0;
  int h = 0;
  // Makes the atlas create its RGBA pixels here, on the baking thread; they stay inside the atlas
  // and just the dimensions are used below.
  a.GetTexDataAsRGBA32(&pixels, &w, &h);
  for (char32_t c : points) {
    for (const auto& [key, face] : out->faces) {
      // The no-fallback lookup returns null for a missing glyph instead of the substitute. One
      // face that has the point is enough.
      if (face.font->FindGlyphNoFallback(static_cast<ImWchar>(c)) != nullptr) {
        out->baked.insert(c);
        break;
      }
    }
  }
  out->stats.width = static_cast<std::size_t>(std::max(w, 0));
  out->stats.height = static_cast<std::size_t>(std::max(h, 0));
  out->stats.texture_bytes = out->stats.width * out->stats.height * 4;
  out->stats.faces = out->faces.size();
  for (ImFont* f : a.Fonts) out->stats.glyphs += static_cast<std::size_t>(f->Glyphs.Size);
  out->stats.build_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return out;
}

FontAtlasManager::FontAtlasManager() = default;

FontAtlasManager::~FontAtlasManager() {
  // The worker captures this, so it must end before the members go away; destroying a joinable
  // std::thread would also terminate the program.
  if (worker_.joinable()) worker_.join();
}

std::expected<void, Error> FontAtlasManager::install(FontDefinitions defs, std::span<const std::string_view> texts) {
  AtlasRequest rq;
  for (const FontId& f : defs.faces) rq.faces.insert({f.family, half_points(f.size)});
  for (auto t : texts) append_utf8_points(t, rq.code_points);
  rq.defs = std::move(defs);
  // Lets a running rebuild store its result first, so that it cannot replace the atlas baked here.
  wait_idle();
  {
    std::lock_guard lock(mutex_);
    // Merges with what was noted earlier, so text prepared before the first install is baked too.
    // absent_ is cleared because the new definitions may have those glyphs.
    wanted_faces_.insert(rq.faces.begin(), rq.faces.end());
    wanted_points_.insert(rq.code_points.begin(), rq.code_points.end());
    rq.faces = wanted_faces_;
    rq.code_points = wanted_points_;
    absent_.clear();
  }
  auto baked = bake_atlas(std::move(rq));
  if (!baked) return std::unexpected(baked.error());
  std::lock_guard lock(mutex_);
  for (char32_t c : (*baked)->request.code_points)
    if (!(*baked)->baked.contains(c)) absent_.insert(c);
  // current_ is unchanged until adopt_ready runs.
  ready_ = std::move(*baked);
  return {};
}

void FontAtlasManager::prepare_text(std::string_view text) {
  std::set<char32_t> pts;
  append_utf8_points(text, pts);
  std::lock_guard lock(mutex_);
  bool grew = false;
  // Before the first install the points are just recorded, since start_rebuild_locked does nothing
  // without a current atlas.
  for (char32_t c : pts) grew |= wanted_points_.insert(c).second;
  if (grew) start_rebuild_locked();
}

void FontAtlasManager::note_text(FontFamily family, float em, std::string_view text) const {
  if (!current_) return;
  const std::pair<FontFamily, HalfPoints> key{family, half_points(em)};
  // A family without definitions is not counted, because bake_atlas would skip it and the rebuild
  // would gain nothing.
  const bool new_size = !current_->faces.contains(key) && current_->request.defs.families.contains(family);
  // Every pass lays out much text: look for misses first, without the lock.
  std::vector<char32_t> misses;
  for (std::size_t i = 0; i < text.size();) {
    unsigned int c = 0;
    const int n = ImTextCharFromUtf8(&c, text.data() + i, text.data() + text.size());
    if (n <= 0) break;
    i += static_cast<std::size_t>(n);
    if (c >= 0x20 && c <= 0xFFFF && !current_->baked.contains(static_cast<char32_t>(c))) {
      misses.push_back(static_cast<char32_t>(c));
    }
  }
  if (!new_size && misses.empty()) return;
  std::lock_guard lock(mutex_);
  // Only a first insertion counts as growth, so the same text shown on every pass does not keep
  // asking for rebuilds.
  bool grew = new_size && wanted_faces_.insert(key).second;
  for (char32_t c : misses) {
    if (!absent_.contains(c)) grew |= wanted_points_.insert(c).second;
  }
  if (grew) start_rebuild_locked();
}

// The caller holds mutex_. A request made during a rebuild is not lost: it stays in the wanted
// sets, and adopt_ready starts another round. After a failed rebuild the same text does not retry;
// the next new point or size does.
void FontAtlasManager::start_rebuild_locked() const {
  if (running_ || !current_) return;
  if (worker_.joinable()) worker_.join();  // finished: running_ is false
  AtlasRequest rq;
  rq.defs = current_->request.defs;
  rq.faces = wanted_faces_;
  rq.code_points = wanted_points_;
  running_ = true;
  worker_ = std::thread([this, rq = std::move(rq)]() mutable {
    pthread_setname_np(pthread_self(), "gui-font-atlas");
    std::unique_ptr<BakedAtlas> baked;
    // An exception leaving the thread function would terminate the program, and running_ would
    // never be cleared for wait_idle.
    try {
      auto r = bake_atlas(std::move(rq));
      if (r) {
        baked = std::move(*r);
      } else {
        std::fprintf(stderr, "gui-core: font atlas rebuild failed: %s\n", r.error().message().c_str());
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "gui-core: font atlas rebuild failed: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "gui-core: font atlas rebuild failed\n");
    }
    std::function<void()> wake;
    {
      // The result and running_ change under one lock, so whoever sees the rebuild as finished
      // also sees its atlas.
      std::lock_guard lock(mutex_);
      if (baked) {
        for (char32_t c : baked->request.code_points)
          if (!baked->baked.contains(c)) absent_.insert(c);
        ready_ = std::move(baked);
      }
      running_ = false;
      wake = wake_;
    }
    idle_cv_.notify_all();
    if (wake) wake();
  });
}

bool FontAtlasManager::adopt_ready() {
  std::unique_ptr<BakedAtlas> old;
  {
    std::lock_guard lock(mutex_);
    if (!ready_) return false;
    // Generations count adoptions from 1, so a changed number tells that the texture and fonts are
    // new.
    ready_->stats.generation = current_ ? current_->stats.generation + 1 : 1;
    old = std::exchange(current_, std::move(ready_));
    // Text that asked for more while that atlas was being built.
    if (wanted_points_.size() != current_->request.code_points.size() ||
        wanted_faces_.size() != current_->request.faces.size()) {
      start_rebuild_locked();
    }
  }
  // Freed outside the lock. Fonts and atlas pointers handed out earlier die here and must be
  // fetched again.
  old.reset();
  return true;
}

std::optional<BakedFace> FontAtlasManager::face(FontFamily family, float em) const {
  if (!current_) return std::nullopt;
  const HalfPoints want = half_points(em);
  // Keys sort by family, then size, so these bounds enclose one family's sizes. The strict
  // comparison below lets the smaller size win a tie: with 24 and 28 baked, 26 picks 24.
  const auto lo = current_->faces.lower_bound({family, 0});
  const auto hi = current_->faces.upper_bound({family, std::numeric_limits<HalfPoints>::max()});
  std::optional<BakedFace> best;
  int best_d = std::numeric_limits<int>::max();
  for (auto it = lo; it != hi; ++it) {
    const int d = std::abs(it->first.second - want);
    if (d < best_d) best = it->second, best_d = d;
  }
  if (!best && family != FontFamily::Proportional) return face(FontFamily::Proportional, em);
  // Fonts of the context's own atlas cannot draw with this atlas's texture.
  if (!best && !current_->faces.empty()) best = current_->faces.begin()->second;
  return best;
}

FontAtlasStats FontAtlasManager::stats() const {
  std::lock_guard lock(mutex_);
  FontAtlasStats s = current_ ? current_->stats : FontAtlasStats{};
  // A finished atlas that is not yet adopted still counts as rebuilding.
  s.rebuilding = running_ || ready_ != nullptr;
  return s;
}

void FontAtlasManager::wait_idle() const {
  std::unique_lock lock(mutex_);
  idle_cv_.wait(lock, [this] { return !running_; });
}

// The callback runs on the worker without mutex_, but start_rebuild_locked may join that worker
// while holding it. It must therefore not call methods that take the lock, and should just signal
// another thread to call adopt_ready.
void FontAtlasManager::set_wake(std::function<void()> wake) {
  std::lock_guard lock(mutex_);
  wake_ = std::move(wake);
}

}  // namespace gui_core
