#pragma once
// Exact identification of the ONNX Runtime library and the process-wide,
// one-way binding to it.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>

#include "onnx_core/error.hpp"
#include "onnx_core/runtime.hpp"

namespace onnx_core::identity {

using Digest = std::array<std::uint8_t, 32>;

// SHA-256 of a whole file, read in 64 KiB chunks, as 64 lowercase hex characters.
std::expected<std::string, std::error_code> sha256_file(const std::filesystem::path& path);

Digest sha256_digest(std::span<const std::uint8_t> bytes);
std::string hex_lower(std::span<const std::uint8_t> bytes);

// Verifies the file again, then latches it.
std::expected<void, ModelRuntimeError> bind_exact_runtime(const RuntimeExpectation& expectation);

// The first library path tried is the only one this process will ever load;
// the lock is held for the whole call, the load included.
std::expected<void, ModelRuntimeError> latch_exact_runtime(const RuntimeExpectation& expectation);

// Registers the library path and commits the environment; true when this call
// created the process's environment, false when one already existed.
std::expected<bool, std::string> load_exact_library(const RuntimeExpectation& expectation);

}  // namespace onnx_core::identity
