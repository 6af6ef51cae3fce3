#pragma once
// Where the separation model and the ONNX Runtime library are looked for, and
// the model status the program shows at start-up.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/domain/project.hpp"
#include "onnx_core/runtime.hpp"

namespace engine::resources {

// The ordered resource folders; built anew at every call.
std::vector<std::filesystem::path> resource_folders();

// The drum separation model's path, or a sentence for the user.
std::expected<std::filesystem::path, std::string> locate_drum_model();

// The ONNX Runtime library that goes with the model, measured.
std::expected<onnx_core::RuntimeExpectation, std::string> locate_onnx_runtime(const std::filesystem::path& model);

// What the analysis can use on this machine; never fails.
domain::AnalysisModelStatus probe_model_status();
// The same for a build whose drums model digest is `expected_model_digest`.
domain::AnalysisModelStatus probe_model_status(std::string_view expected_model_digest);

}  // namespace engine::resources
