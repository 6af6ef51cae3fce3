#pragma once
// An output layer for benchmarks that is never promoted to real time.

#include <cstdint>
#include <expected>
#include <string>

#include "device_core/realtime.hpp"

namespace bench {

class NoScheduler final : public device_core::realtime::Scheduler {
 public:
  std::expected<device_core::realtime::Promotion, std::string> promote(const device_core::realtime::ThreadIdentity&,
                                                                       std::uint32_t, std::uint32_t) override {
    return std::unexpected(std::string("not in the bench"));
  }
  std::expected<void, std::string> demote(const device_core::realtime::Promotion&) override { return {}; }
};

}  // namespace bench
