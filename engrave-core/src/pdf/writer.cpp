/*
 * Encodes PDF values as text and strings numbered objects together into a file. The append
 * functions write into a caller's string and call each other for nested values; the public format
 * and encode functions wrap them. Document queues new objects in waiting_, and write_ready moves
 * the filled ones at its front into file_ while noting their offsets. A value that cannot be
 * encoded is remembered in error_ and reported by serialize, not by add or put. At the end, finish
 * turns the offsets into the cross-reference stream and closes the file.
 */
#include "engrave_core/pdf/writer.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <system_error>
#include <utility>

#include "base_core/text.hpp"

namespace engrave_core::pdf {

// Setting A, B and then A again keeps the order A, B with the new value for A. The search is
// linear, which suits the few keys of a PDF dictionary.
Dictionary& Dictionary::set(std::string_view key, Object value) {
  for (DictionaryEntry& e : entries_) {
    if (e.key == key) {
      e.value = std::move(value);
      return *this;
    }
  }
  entries_.push_back(DictionaryEntry{std::string(key), std::move(value)});
  return *this;
}

// Returns null for an absent key. The pointer leads into the entry vector, so a later set that
// appends a key can invalidate it.
const Object* Dictionary::find(std::string_view key) const {
  for (const DictionaryEntry& e : entries_) {
    if (e.key == key) return &e.value;
  }
  return nullptr;
}

namespace {

// Printable ASCII other than the delimiters ()<>[]{}/%.
constexpr std::array<bool, 256> kRegular = [] {
  // Whatever is not set here stays false: control characters, space and bytes from 0x7F up. "#"
  // counts as regular, so append_name has to test for it separately.
  std::array<bool, 256> table{};
  for (int c = 0x21; c < 0x7F; ++c) table[static_cast<std::size_t>(c)] = true;
  for (const char d : std::string_view("()<>[]{}/%")) table[static_cast<unsigned char>(d)] = false;
  return table;
}();

bool is_regular(unsigned char c) { return kRegular[c]; }

Error non_finite_error() { return Error{"a non-finite real number cannot be written in a PDF"}; }

// Plain-notation layout of the shortest round-trip digits.
bool append_real(std::string& out, float value) {
  // Infinity minus infinity and NaN minus NaN are both NaN, which equals nothing; a finite value
  // gives 0. This needs IEEE arithmetic and would not survive fast-math options.
  if (!(value - value == 0.0F)) return false;  // NaN or infinity
  if (value == 0.0F) {
    out.push_back('0');  // also -0
    return true;
  }
  char buf[64];
  // Shortest round trip; most coordinates come out in plain notation already.
  const auto plain = std::to_chars(buf, buf + sizeof buf, value);
  // to_chars picks the shorter notation, so 595.25 is done here, while 0.0001 comes out as "1e-04"
  // and has to be laid out again below.
  if (plain.ec == std::errc{} && std::find(buf, plain.ptr, 'e') == plain.ptr) {
    out.append(buf, plain.ptr);
    return true;
  }
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  if (ec != std::errc{}) return false;
  // buf holds "[-]d[.ddd]e(+|-)xx".
  const char* p = buf;
  if (*p == '-') {
    out.push_back('-');
    ++p;
  }
  char digits[16];
  std::size_t n = 0;
  for (; p < end && *p != 'e'; ++p) {
    // Collects the digits without the point. A 32-bit float needs at most 9 significant digits for
    // a round trip, so the buffer is large enough.
    if (*p != '.' && n < sizeof digits) digits[n++] = *p;
  }
  int exponent = 0;
  if (p < end) {
    ++p;  // 'e'
    // from_chars accepts a minus sign but not a plus sign, so the plus is skipped by hand.
    if (p < end && *p == '+') ++p;
    std::from_chars(p, end, exponent);
  }
  while (n > 1 && digits[n - 1] == '0') --n;
  // value = 0.digits x 10^point
  const int point = exponent + 1;
  const auto count = static_cast<int>(n);
  // For "1e-04" the digits are "1" and point is -3, which gives "0." followed by three zeros and
  // "1", so 0.0001.
  if (point <= 0) {
    out.append("0.");
    out.append(static_cast<std::size_t>(-point), '0');
    out.append(digits, n);
  } else if (point >= count) {
    out.append(digits, n);
    // For "1e+10" point is 11 and there is one digit, so ten zeros follow it.
    out.append(static_cast<std::size_t>(point - count), '0');
  } else {
    out.append(digits, static_cast<std::size_t>(point));
    out.push_back('.');
    out.append(digits + point, n - static_cast<std::size_t>(point));
  }
  return true;
}

void append_literal_string(std::string& out, std::string_view bytes) {
  // An unpaired parenthesis would end the string early or leave it open.
  std::vector<bool> unpaired(bytes.size(), false);
  // Holds the positions of parentheses still waiting for a partner. In "a)(b(c)" the ")" at 1
  // finds none, the "(" at 4 is closed at 6 and the "(" at 2 is left over, so the result is
  // (a\)\(b(c)).
  std::vector<std::size_t> open;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '(') {
      open.push_back(i);
    } else if (bytes[i] == ')') {
      if (open.empty()) {
        unpaired[i] = true;
      } else {
        open.pop_back();
      }
    }
  }
  for (const std::size_t i : open) unpaired[i] = true;
  out.push_back('(');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\\' || unpaired[i]) {
      out.push_back('\\');
      out.push_back(c);
    } else if (c == '\r') {
      out.append("\\r");  // a raw CR would be read back as a line feed
    } else {
      out.push_back(c);
    }
  }
  out.push_back(')');
}

// On failure the text written so far stays in out, so the caller has to discard it.
bool append_name(std::string& out, std::string_view name) {
  if (name.empty()) return false;
  constexpr char kHex[] = "0123456789ABCDEF";
  out.push_back('/');
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == 0) return false;
    // "#" introduces an escape in a name and must be escaped itself; "A B" becomes /A#20B.
    if (is_regular(c) && c != '#') {
      out.push_back(ch);
    } else {
      out.push_back('#');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
  return true;
}

// Meant for a name that append_name has refused: it has just two reasons to fail, so a name that
// is not empty must hold a NUL byte.
Error name_error(std::string_view name) {
  return name.empty() ? Error{"a PDF name cannot be empty"} : Error{"a PDF name cannot hold a NUL byte"};
}

void append_uint(std::string& out, std::uint64_t v) {
  // The longest 64-bit value takes 20 characters including a sign, so the conversion cannot run
  // out of room and its error code is not read.
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void append_int(std::string& out, std::int64_t v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// Declared ahead because arrays and dictionaries hold objects, so the two functions call each
// other.
std::expected<void, Error> append_object(std::string& out, const Object& object);

std::expected<void, Error> append_dictionary_entries(std::string& out, const Dictionary& dict,
                                                     std::string_view skip_key = {}) {
  for (const DictionaryEntry& e : dict.entries()) {
    // Leaves out one key that the caller writes itself; an empty skip_key keeps every entry.
    if (!skip_key.empty() && e.key == skip_key) continue;
    // Each entry brings its own leading space, so a dictionary reads "<< /Type /Page >>" and an
    // empty one "<< >>".
    out.push_back(' ');
    if (!append_name(out, e.key)) return std::unexpected(name_error(e.key));
    out.push_back(' ');
    if (auto r = append_object(out, e.value); !r) return r;
  }
  return {};
}

std::expected<void, Error> append_object(std::string& out, const Object& object) {
  // One overload per alternative of Object::Value; a new alternative does not compile until it has
  // one here. Nested values recurse, and the first error is passed straight up, leaving a partial
  // text in out.
  struct Visitor {
    std::string& out;
    std::expected<void, Error> operator()(const Integer& v) const {
      append_int(out, v.value);
      return {};
    }
    std::expected<void, Error> operator()(const Real& v) const {
      if (!append_real(out, v.value)) return std::unexpected(non_finite_error());
      return {};
    }
    std::expected<void, Error> operator()(const Name& v) const {
      if (!append_name(out, v.value)) return std::unexpected(name_error(v.value));
      return {};
    }
    std::expected<void, Error> operator()(const LiteralString& v) const {
      append_literal_string(out, v.bytes);
      return {};
    }
    std::expected<void, Error> operator()(const Reference& v) const {
      append_uint(out, v.number);
      out.push_back(' ');
      append_uint(out, v.generation);
      out.append(" R");
      return {};
    }
    std::expected<void, Error> operator()(const Array& v) const {
      out.push_back('[');
      for (std::size_t i = 0; i < v.size(); ++i) {
        if (i > 0) out.push_back(' ');
        if (auto r = append_object(out, v[i]); !r) return r;
      }
      out.push_back(']');
      return {};
    }
    std::expected<void, Error> operator()(const Dictionary& v) const {
      out.append("<<");
      if (auto r = append_dictionary_entries(out, v); !r) return r;
      out.append(" >>");
      return {};
    }
  };
  return std::visit(Visitor{out}, object.value);
}

// Checks the characters, not whether PDF knows the operator. Unlike a name, an operator has no
// escape form, so a space or delimiter in it can only be refused.
bool is_valid_operator(std::string_view op) {
  if (op.empty()) return false;
  for (const char c : op) {
    if (!is_regular(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

void append_bytes(std::vector<std::uint8_t>& out, std::string_view s) {
  // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (s.empty()) return;
  const std::size_t at = out.size();
  out.resize(at + s.size());
  std::memcpy(out.data() + at, s.data(), s.size());
}

}  // namespace

std::expected<std::string, Error> format_real(float value) {
  std::string out;
  if (!append_real(out, value)) return std::unexpected(non_finite_error());
  return out;
}

std::string format_literal_string(std::string_view bytes) {
  std::string out;
  append_literal_string(out, bytes);
  return out;
}

std::expected<std::string, Error> format_name(std::string_view name) {
  std::string out;
  if (!append_name(out, name)) return std::unexpected(name_error(name));
  return out;
}

std::expected<void, Error> write_object(std::string& out, const Object& object) { return append_object(out, object); }

std::expected<std::string, Error> encode_operations(std::span<const Operation> operations) {
  std::string out;
  // Roughly 20 bytes per operation; a wrong guess costs just memory or a reallocation.
  out.reserve(operations.size() * 20);
  for (std::size_t i = 0; i < operations.size(); ++i) {
    const Operation& op = operations[i];
    if (i > 0) out.push_back('\n');
    // An operation m with the operands 56 and 10.5 becomes "56 10.5 m".
    for (const Object& operand : op.operands) {
      if (auto r = append_object(out, operand); !r) return std::unexpected(r.error());
      out.push_back(' ');
    }
    if (!is_valid_operator(op.op)) {
      return std::unexpected(Error{base_core::text::fill("\"{}\" is not a valid PDF content operator", op.op)});
    }
    out.append(op.op);
  }
  return out;
}

Error offset_reach_error(std::uint64_t offset) {
  return Error{base_core::text::fill(
      "the PDF document passes 4 GiB: byte offset {} does not fit in its cross-reference stream", offset)};
}

std::expected<std::array<std::uint8_t, 7>, Error> encode_xref_entry(std::uint8_t type, std::uint64_t field2,
                                                                    std::uint16_t field3) {
  // Without this test the casts below would cut off the high bits and point the entry at a wrong
  // place.
  if (field2 > kMaxXrefOffset) return std::unexpected(offset_reach_error(field2));
  // Fields are stored with the high byte first: type 1, offset 0x1234 and generation 0 give 01 00
  // 00 12 34 00 00.
  return std::array<std::uint8_t, 7>{type,
                                     static_cast<std::uint8_t>(field2 >> 24),
                                     static_cast<std::uint8_t>(field2 >> 16),
                                     static_cast<std::uint8_t>(field2 >> 8),
                                     static_cast<std::uint8_t>(field2),
                                     static_cast<std::uint8_t>(field3 >> 8),
                                     static_cast<std::uint8_t>(field3)};
}

Document::Document(std::string_view version) {
  append_bytes(file_, "%PDF-");
  append_bytes(file_, version);
  // A comment line with four bytes above 127, the usual sign to other programs that the file is
  // binary and not text.
  append_bytes(file_, "\n%\xBB\xAD\xC0\xDE\n");
}

std::uint32_t Document::reserve() {
  // An empty slot holds back every later object until put fills it. Slots and numbers are added
  // together, so count_ stays equal to the written plus the waiting objects.
  waiting_.emplace_back();
  return ++count_;
}

Reference Document::add(Object object) {
  waiting_.emplace_back(Body{std::in_place_type<Object>, std::move(object)});
  // The generation is 0 for all objects, in line with the "0 obj" that write_body prints.
  const Reference r{++count_, 0};
  // Writes the object at once if no empty number lies before it; otherwise it stays in the queue.
  write_ready();
  return r;
}

Reference Document::add(Stream stream) {
  waiting_.emplace_back(Body{std::in_place_type<Stream>, std::move(stream)});
  const Reference r{++count_, 0};
  write_ready();
  return r;
}

std::expected<void, Error> Document::put(std::uint32_t number, Object object) {
  if (number == 0 || number > count_) {
    return std::unexpected(Error{base_core::text::fill("PDF object {} was never reserved", number)});
  }
  const std::size_t written = offsets_.size();
  // The slot index counts from the first number not yet written: with 3 objects written, number 5
  // is in slot 1. Testing for written numbers first also keeps the unsigned subtraction from
  // wrapping.
  if (number <= written || waiting_[number - 1 - written].has_value()) {
    return std::unexpected(Error{base_core::text::fill("PDF object {} already has a value", number)});
  }
  waiting_[number - 1 - written].emplace(std::in_place_type<Object>, std::move(object));
  // Filling the front slot can release a whole run: if 1 was reserved and 2 and 3 were added,
  // putting 1 writes all three.
  write_ready();
  return {};
}

void Document::write_ready() {
  while (!waiting_.empty() && waiting_.front().has_value()) {
    const auto number = static_cast<std::uint32_t>(offsets_.size() + 1);
    // Taken before the body is written, because the entry must point at the first byte of "N 0
    // obj". The number above relies on offsets_ not having grown yet.
    offsets_.push_back(file_.size());
    write_body(number, *waiting_.front());
    waiting_.pop_front();
  }
}

void Document::write_body(std::uint32_t number, const Body& body) {
  // Reuses one string for all objects, so its capacity is kept between them.
  std::string& text = scratch_;
  text.clear();
  append_uint(text, number);
  text.append(" 0 obj\n");
  auto fail = [&](const Error& e) {
    // Keeps the first error and goes on writing, so numbers and offsets stay in step; finish then
    // refuses the file.
    if (!error_) error_ = e;
  };
  if (const Object* object = std::get_if<Object>(&body)) {
    if (auto r = append_object(text, *object); !r) fail(r.error());
    text.append("\nendobj\n");
    append_bytes(file_, text);
    return;
  }
  const Stream& stream = std::get<Stream>(body);
  text.append("<<");
  // A Length set by the caller is dropped, as the true one follows and a key must not appear
  // twice.
  if (auto r = append_dictionary_entries(text, stream.dictionary, "Length"); !r) fail(r.error());
  text.append(" /Length ");
  // Counts the data alone; the line feed before "endstream" is not part of it.
  append_uint(text, stream.data.size());
  text.append(" >>\nstream\n");
  append_bytes(file_, text);
  // Goes straight into the file and not through scratch_, which spares a second copy of the
  // largest part.
  append_bytes(file_, stream.data);
  append_bytes(file_, "\nendstream\nendobj\n");
}

// Appends to the file it is given and leaves the document unchanged, so both serialize overloads
// can share it. The checks come first, before any byte is added.
std::expected<void, Error> Document::finish(std::vector<std::uint8_t>& file) const {
  if (error_) return std::unexpected(*error_);
  if (!waiting_.empty()) {
    // write_ready stops just at an empty slot, so what is left starts with the missing number, the
    // one after the last written object.
    return std::unexpected(
        Error{base_core::text::fill("PDF object {} was reserved but never given a value", offsets_.size() + 1)});
  }
  // One more number is needed for the cross-reference stream, and count_ + 1 would wrap to 0 here.
  if (count_ == std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(Error{"a PDF document cannot hold this many objects"});
  }
  // The cross-reference stream lists the free object 0, every object and itself.
  const std::uint32_t xref_number = count_ + 1;
  // Must be read before anything is appended: it is where the cross-reference object begins, and
  // it goes both into its own entry and after "startxref".
  const std::uint64_t xref_offset = file.size();
  // One more than the highest number, as PDF defines Size: with 9 objects the stream is number 10
  // and Size is 11. The 64-bit sum cannot wrap.
  const std::uint64_t size = std::uint64_t{xref_number} + 1;
  std::string data;
  data.reserve(size * 7);
  auto push_entry = [&](std::uint8_t type, std::uint64_t field2, std::uint16_t field3) -> std::expected<void, Error> {
    auto entry = encode_xref_entry(type, field2, field3);
    if (!entry) return std::unexpected(entry.error());
    data.append(reinterpret_cast<const char*>(entry->data()), entry->size());
    return {};
  };
  // Object 0 heads the list of free objects and carries generation 65535 by convention.
  if (auto r = push_entry(0, 0, 0xFFFF); !r) return r;
  for (const std::uint64_t offset : offsets_) {
    if (auto r = push_entry(1, offset, 0); !r) return r;
  }
  if (auto r = push_entry(1, xref_offset, 0); !r) return r;

  Dictionary xref;
  xref.set("Type", Name{"XRef"});
  xref.set("Size", Integer{static_cast<std::int64_t>(size)});
  xref.set("W", Array{Integer{1}, Integer{4}, Integer{2}});
  for (const DictionaryEntry& e : trailer_.entries()) xref.set(e.key, e.value);
  // Set after the trailer entries, so none of them can replace the true length.
  xref.set("Length", Integer{static_cast<std::int64_t>(data.size())});
  std::string text;
  append_uint(text, xref_number);
  text.append(" 0 obj\n");
  if (auto r = append_object(text, Object{std::move(xref)}); !r) return r;
  text.append("\nstream\n");
  append_bytes(file, text);
  append_bytes(file, data);
  text.assign("\nendstream\nendobj\nstartxref\n");
  append_uint(text, xref_offset);
  text.append("\n%%EOF");
  append_bytes(file, text);
  return {};
}

std::expected<std::vector<std::uint8_t>, Error> Document::serialize() const& {
  std::vector<std::uint8_t> file;
  file.reserve(file_.size() + (std::size_t{count_} + 2) * 7 + 256);
  // Copy assignment keeps the capacity reserved above, so adding the cross-reference stream seldom
  // reallocates. The document keeps its own bytes and can still be extended.
  file = file_;
  if (auto r = finish(file); !r) return std::unexpected(r.error());
  return file;
}

std::expected<std::vector<std::uint8_t>, Error> Document::serialize() && {
  // Takes the bytes out of the document even if finish then fails, so the document must not be
  // used afterwards.
  std::vector<std::uint8_t> file = std::move(file_);
  if (auto r = finish(file); !r) return std::unexpected(r.error());
  return file;
}

}  // namespace engrave_core::pdf
