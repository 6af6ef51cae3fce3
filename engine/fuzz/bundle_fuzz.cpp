// Any file must open as a project or fail with the reader's message, within
// the reader's memory bounds. The reader works on paths, so each input is
// written to one scratch file of this process first.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/infra/bundle/read.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = "/tmp/tamborix-bundle-fuzz-" + std::to_string(::getpid()) + ".tmbx";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  auto opened = engine::infra::bundle::open_project_file(path);
  if (!opened && opened.error().empty()) __builtin_trap();
  return 0;
}
