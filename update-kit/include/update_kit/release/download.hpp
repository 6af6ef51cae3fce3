#pragma once
// The staged release file: download, verification and the desktop hand-over.

#include <expected>
#include <filesystem>

#include "update_kit/desktop/delivery.hpp"

namespace update_kit::release::download {

// Checks the path, resolves it and hands it to the desktop.
std::expected<void, desktop::DeliveryError> reveal_installer(const std::filesystem::path& path,
                                                             desktop::DeliveryAction action);

}  // namespace update_kit::release::download
