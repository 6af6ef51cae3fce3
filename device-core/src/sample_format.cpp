/*
 * Gives each output sample format its short name; the switch has no default, so compilers can warn
 * about a missing enumerator, and a value outside the list falls through to "unknown".
 */
#include "device_core/sample_format.hpp"

namespace device_core {

std::string_view sample_format_name(OutputSampleFormat format) {
  switch (format) {
    case OutputSampleFormat::i8: return "i8";
    case OutputSampleFormat::i16: return "i16";
    case OutputSampleFormat::i32: return "i32";
    case OutputSampleFormat::i64: return "i64";
    case OutputSampleFormat::u8: return "u8";
    case OutputSampleFormat::u16: return "u16";
    case OutputSampleFormat::u32: return "u32";
    case OutputSampleFormat::u64: return "u64";
    case OutputSampleFormat::f32: return "f32";
    case OutputSampleFormat::f64: return "f64";
  }
  return "unknown";
}

}  // namespace device_core
