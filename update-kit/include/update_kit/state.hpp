#pragma once
// The updater's state shared between the UI thread and its workers, and the
// phases it goes through.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "update_kit/appimage.hpp"
#include "update_kit/release/record.hpp"

namespace update_kit {

namespace phase {
struct Idle {};
struct Checking {};
struct UpToDate {};
struct Available {
  release::Download download;
};
struct Downloading {
  std::uint64_t received = 0;
  std::uint64_t total = 0;
};
struct Downloaded {
  release::Download download;
  std::filesystem::path staged;
  std::optional<std::string> error;
};
struct Installing {};
struct Ready {};
struct Failed {
  std::string text;
};
struct Incomplete {};
}  // namespace phase

using UpdatePhase = std::variant<phase::Idle, phase::Checking, phase::UpToDate, phase::Available, phase::Downloading,
                                 phase::Downloaded, phase::Installing, phase::Ready, phase::Failed, phase::Incomplete>;

// Guarded by `mutex`; holders never keep it across file, network or desktop work.
struct UpdaterState {
  std::mutex mutex;
  std::optional<appimage::AppImageSnapshot> appimage;
  std::optional<std::string> pending;
  std::uint64_t last_check = 0;
  bool automatic = false;
  std::optional<std::filesystem::path> settings_path;
  UpdatePhase phase = phase::Idle{};
  std::string product;
  std::string version;
  bool dialog_open = false;
  std::uint8_t platform_row = release::kThisPlatform;
  // Counts the controller's phase changes. A worker notes the turn of the
  // phase it was started from; its result applies only while that turn lasts.
  std::uint64_t turn = 0;
};

// Asks the GUI to draw again; callable from any thread.
using Repaint = std::function<void()>;

}  // namespace update_kit
