/*
 * Turns PNG bytes into RGBA pixels with libpng's simplified API: read the header, choose the
 * format, check the size, then read the pixels. Empty, undecodable or oversized input gives an
 * empty optional.
 */
#include "window_icon.hpp"

#include <png.h>

namespace tamborix_embedded {
std::span<const std::uint8_t> window_icon();
}

namespace app::entry {
namespace {

// The icon is the program's own; a larger image would be a mistake, not a size to allocate for.
constexpr std::uint32_t kMaxSide = 1024;

// Frees libpng's read state on each early return; not copyable, since two owners would free it
// twice.
class PngImage {
 public:
  PngImage() { image_.version = PNG_IMAGE_VERSION; }
  ~PngImage() { png_image_free(&image_); }
  PngImage(const PngImage&) = delete;
  PngImage& operator=(const PngImage&) = delete;
  png_image* get() { return &image_; }

 private:
  png_image image_{};
};

}  // namespace

std::optional<gui_core::WindowIcon> decode_png(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return std::nullopt;
  PngImage png;
  if (png_image_begin_read_from_memory(png.get(), bytes.data(), bytes.size()) == 0) return std::nullopt;
  png.get()->format = PNG_FORMAT_RGBA;
  const std::uint32_t width = png.get()->width;
  const std::uint32_t height = png.get()->height;
  if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) return std::nullopt;
  // PNG_IMAGE_SIZE depends on the format set above: 256 x 256 RGBA gives 262144 bytes. Row stride
  // 0 below means tightly packed rows.
  gui_core::WindowIcon out{width, height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(*png.get()))};
  if (png_image_finish_read(png.get(), nullptr, out.rgba.data(), 0, nullptr) == 0) return std::nullopt;
  return out;
}

std::span<const std::uint8_t> window_icon_png() { return tamborix_embedded::window_icon(); }

}  // namespace app::entry
