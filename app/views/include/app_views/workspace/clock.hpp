#pragma once
// Times as the transport shows them.

#include <cstdint>
#include <string>

namespace app::views::workspace {

// "mm:ss.t": minutes at least two digits and never capped, seconds, tenths.
std::string format_clock(std::uint64_t ms);

}  // namespace app::views::workspace
