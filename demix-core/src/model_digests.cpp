// The digests of the installed models are build settings (see the library's
// CMakeLists.txt); nothing else lives in this file, so that a test program
// that defines expected_sha256 itself links without this object.

#include "demix_core/separation.hpp"

#ifndef TAMBORIX_HTDEMUCS_DRUMS_SHA256
#error "TAMBORIX_HTDEMUCS_DRUMS_SHA256 must be defined by the build"
#endif
#ifndef TAMBORIX_HTDEMUCS_BASS_SHA256
#error "TAMBORIX_HTDEMUCS_BASS_SHA256 must be defined by the build"
#endif

namespace demix_core::specialist {

std::string_view expected_sha256(SpecialistKind kind) {
  switch (kind) {
    case SpecialistKind::FtDrums:
      return TAMBORIX_HTDEMUCS_DRUMS_SHA256;
    case SpecialistKind::FtBass:
      return TAMBORIX_HTDEMUCS_BASS_SHA256;
  }
  return {};
}

}  // namespace demix_core::specialist
