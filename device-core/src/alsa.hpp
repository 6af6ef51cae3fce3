#pragma once
// The one place that includes alsa-lib. Its 1.2.8 error.h declares
// snd_lib_error_set_local outside the header's extern "C" block, which
// would give it C++ linkage; the C library headers it pulls in come first so
// that they keep their own linkage specifications.

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

extern "C" {
#include <alsa/asoundlib.h>
}
