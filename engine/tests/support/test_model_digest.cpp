// The engine's test programs accept the generated identity model as the drums
// model; the program itself links the digest its build was configured with.

#include <filesystem>
#include <string>

#include "demix_core/separation.hpp"
#include "onnx_core/identity.hpp"

namespace demix_core::specialist {
std::string_view expected_sha256(SpecialistKind kind) {
  static const std::string identity = [] {
    auto d = onnx_core::identity::sha256_file(std::filesystem::path(TEST_ONNX_MODELS) / "identity_stems.onnx");
    return d ? *d : std::string(64, '0');
  }();
  return kind == SpecialistKind::FtDrums ? std::string_view(identity) : std::string_view();
}
}  // namespace demix_core::specialist
