# tamborix_embed(<target> <name> <file>) links the bytes of <file> into
# <target>; the bytes are reached through
#   namespace tamborix_embedded { std::span<const std::uint8_t> <name>(); }
# which the using code declares. The assembler includes the file, so large
# files cost no C++ compile time; the object is rebuilt when the file changes.
function(tamborix_embed target name file)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/embedded_${name}.cpp)
  file(GENERATE OUTPUT ${out} CONTENT "// Generated: the bytes of ${file}.
#include <cstddef>
#include <cstdint>
#include <span>

asm(\".section .rodata\\n\"
    \".balign 16\\n\"
    \"tamborix_embedded_${name}_begin:\\n\"
    \".incbin \\\"${file}\\\"\\n\"
    \"tamborix_embedded_${name}_end:\\n\"
    \".byte 0\\n\"
    \".previous\\n\");

extern \"C\" const std::uint8_t tamborix_embedded_${name}_begin[];
extern \"C\" const std::uint8_t tamborix_embedded_${name}_end[];

namespace tamborix_embedded {
std::span<const std::uint8_t> ${name}();
std::span<const std::uint8_t> ${name}() {
  return {tamborix_embedded_${name}_begin,
          static_cast<std::size_t>(tamborix_embedded_${name}_end - tamborix_embedded_${name}_begin)};
}
}  // namespace tamborix_embedded
")
  target_sources(${target} PRIVATE ${out} ${file})
  set_source_files_properties(${file} PROPERTIES HEADER_FILE_ONLY ON)
  set_source_files_properties(${out} PROPERTIES OBJECT_DEPENDS ${file})
endfunction()
