#pragma once
// The desktop's light/dark preference from the freedesktop settings portal,
// read on a thread of its own so the first frame never waits for the bus.

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "gui_core/style.hpp"

namespace gui_core {

class SystemThemeProbe {
 public:
  // `wake` is called (from the probe thread) whenever a new answer arrived.
  explicit SystemThemeProbe(std::function<void()> wake);
  ~SystemThemeProbe();
  // The latest answer not yet taken: outer absent = nothing new.
  std::optional<std::optional<Theme>> take();

 private:
  void body();
  void publish(std::optional<Theme> t);
  std::function<void()> wake_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::optional<std::optional<Theme>> pending_;
  std::thread thread_;
};

}  // namespace gui_core
