#include <array>
#include <utility>
#include <vector>

#include "../home_path.hpp"
#include "arvel_kit/dialogs/startup.hpp"
#include "arvel_kit/primitives/text.hpp"
#include "base_core/text.hpp"

namespace arvel_kit::recent {

RecentPath split(std::string_view path) {
  std::string_view trimmed = path;
  while (!trimmed.empty() && (trimmed.back() == '/' || trimmed.back() == '\\')) trimmed.remove_suffix(1);
  const std::size_t sep = trimmed.find_last_of("/\\");
  if (sep == std::string_view::npos || sep + 1 == trimmed.size()) return {std::string(path), std::nullopt};
  const std::string_view folder = trimmed.substr(0, sep);
  return {std::string(trimmed.substr(sep + 1)), std::string(folder.empty() ? "/" : folder)};
}

std::string home_abbreviated(std::string_view folder) {
  if (const auto rest = dialogs::detail::after_home(folder)) return "~" + std::string(*rest);
  return std::string(folder);
}

std::string cut_start(const std::function<float(std::string_view)>& measure, std::string_view text, float room) {
  if (measure(text) <= room + 0.5f) return std::string(text);
  // Byte offsets of the code points, so a tail never starts inside one.
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < text.size(); i += base_core::text::decode(text, i).length) starts.push_back(i);
  const std::size_t count = starts.size();
  const auto tail = [&](std::size_t k) {
    return std::string(text::kEllipsis) + std::string(k == 0 ? std::string_view{} : text.substr(starts[count - k]));
  };
  std::size_t lo = 0;
  std::size_t hi = count;
  std::size_t k = (count + 1) / 2;
  while (lo < hi) {
    if (measure(tail(k)) <= room + 0.5f) {
      lo = k;
    } else {
      hi = k - 1;
    }
    k = (lo + hi + 1) / 2;
  }
  return tail(lo);
}

Icon file_kind_icon(std::string_view path) {
  std::string lower(path);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  struct Kind {
    Icon icon;
    std::array<std::string_view, 6> endings;
  };
  static constexpr std::array<Kind, 4> kKinds = {{
      {57, {".wav", ".mp3", ".flac", ".m4a", ".ogg", ".aiff"}},
      {115, {".mid", ".midi", ".mxl", ".musicxml", ".tmbx", ""}},
      {56, {".pcap", ".pcapng", ".mivrax", ".json", "", ""}},
      {54, {".pdf", ".md", ".txt", "", "", ""}},
  }};
  for (const Kind& kind : kKinds)
    for (std::string_view ending : kind.endings)
      if (!ending.empty() && std::string_view(lower).ends_with(ending)) return kind.icon;
  return 197;
}

}  // namespace arvel_kit::recent
