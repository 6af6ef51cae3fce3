#pragma once
// The PDF object writer: value and content-stream encoding, and a document of
// numbered indirect objects serialised as PDF with a cross-reference stream.

#include <array>
#include <cstdint>
#include <deque>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engrave_core/pdf/object.hpp"

namespace engrave_core::pdf {

// Byte offsets in the cross-reference stream are 4 bytes wide.
inline constexpr std::uint64_t kMaxXrefOffset = 0xFFFF'FFFF;

// The shortest decimal that reads back as the same 32-bit value, in plain
// notation: no exponent, no trailing ".0", and -0 as "0". Fails for NaN and
// infinities, which PDF has no syntax for.
std::expected<std::string, Error> format_real(float value);

// A literal string in parentheses: backslash before every backslash and every
// unpaired parenthesis, carriage return as \r; paired parentheses stay plain.
std::string format_literal_string(std::string_view bytes);

// A name with its "/": bytes outside the regular printable characters as #xx.
// Fails for an empty name or one holding a NUL byte.
std::expected<std::string, Error> format_name(std::string_view name);

// Appends one value in PDF syntax.
std::expected<void, Error> write_object(std::string& out, const Object& object);

// Each operation as its operands, each followed by a space, then its operator;
// one line feed between operations, none after the last.
std::expected<std::string, Error> encode_operations(std::span<const Operation> operations);

// One 7-byte cross-reference stream entry for W [1 4 2]; fails when the second
// field (a byte offset for type 1) does not fit in 4 bytes.
std::expected<std::array<std::uint8_t, 7>, Error> encode_xref_entry(std::uint8_t type, std::uint64_t field2,
                                                                    std::uint16_t field3);

// The message of a document whose bytes pass the 4-byte offset reach.
Error offset_reach_error(std::uint64_t offset);

// Objects are written into the file as soon as every lower number has a
// value, so a document holds its bytes once; an object waits only behind a
// reserved number that is still empty.
class Document {
 public:
  explicit Document(std::string_view version);

  // The next object number, to be given a value later with put.
  std::uint32_t reserve();
  Reference add(Object object);
  Reference add(Stream stream);
  // Fails for a number that was never handed out or already has a value.
  std::expected<void, Error> put(std::uint32_t number, Object object);
  // Entries written into the cross-reference stream's dictionary (Root, Info).
  Dictionary& trailer() { return trailer_; }
  std::uint32_t object_count() const { return count_; }
  // Bytes written so far.
  std::uint64_t byte_size() const { return file_.size(); }
  // A hint of the final size, so the file grows in one step.
  void reserve_bytes(std::size_t bytes) { file_.reserve(bytes); }

  // The whole file: header, objects in ascending number, the cross-reference
  // stream, startxref and "%%EOF" without a final line feed. Fails for a
  // value that cannot be written, an empty reserved number, or an offset
  // past the 4-byte reach of the cross-reference stream.
  std::expected<std::vector<std::uint8_t>, Error> serialize() const&;
  std::expected<std::vector<std::uint8_t>, Error> serialize() &&;

 private:
  using Body = std::variant<Object, Stream>;
  void write_ready();
  void write_body(std::uint32_t number, const Body& body);
  std::expected<void, Error> finish(std::vector<std::uint8_t>& file) const;

  std::vector<std::uint8_t> file_;
  std::vector<std::uint64_t> offsets_;       // of the written objects 1..offsets_.size()
  std::deque<std::optional<Body>> waiting_;  // the numbers after the written ones
  std::uint32_t count_ = 0;
  std::optional<Error> error_;  // the first value that could not be written
  std::string scratch_;
  Dictionary trailer_;
};

}  // namespace engrave_core::pdf
