/*
 * Turns a millisecond count into minutes, seconds and tenths, cutting off the rest: 83456 gives
 * 01:23.4, and minutes may exceed two digits.
 */
#include "app_views/workspace/clock.hpp"

#include <cstdio>

namespace app::views::workspace {

std::string format_clock(std::uint64_t ms) {
  char text[48];
  std::snprintf(text, sizeof text, "%02llu:%02llu.%llu", static_cast<unsigned long long>(ms / 60000),
                static_cast<unsigned long long>(ms / 1000 % 60), static_cast<unsigned long long>(ms / 100 % 10));
  return text;
}

}  // namespace app::views::workspace
