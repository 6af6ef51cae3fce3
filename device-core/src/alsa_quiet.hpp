#pragma once
// Silences the ALSA library's error printing on this thread only, while
// devices and configuration are probed.

#include "alsa.hpp"

namespace device_core::detail {

class QuietAlsa {
 public:
  QuietAlsa() : previous_(snd_lib_error_set_local(&ignore)) {}
  ~QuietAlsa() { snd_lib_error_set_local(previous_); }
  QuietAlsa(const QuietAlsa&) = delete;
  QuietAlsa& operator=(const QuietAlsa&) = delete;

 private:
  static void ignore(const char*, int, const char*, int, const char*, va_list) {}
  snd_local_error_handler_t previous_;
};

}  // namespace device_core::detail
