#pragma once
// The PDF object model of the drum sheet: the values a document is made of,
// dictionaries that keep their key order, streams and content operations.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <utility>
#include <vector>

namespace engrave_core::pdf {

// What the writer reports when a value or a document cannot be written.
struct Error {
  std::string message;
  bool operator==(const Error&) const = default;
};

struct Integer {
  std::int64_t value = 0;
  bool operator==(const Integer&) const = default;
};

// Reals are 32-bit: that is the precision every coordinate of the sheet has.
struct Real {
  float value = 0.0F;
  bool operator==(const Real&) const = default;
};

// A name without its leading "/".
struct Name {
  std::string value;
  bool operator==(const Name&) const = default;
};

// The raw bytes of a literal string; escaping happens when it is written.
struct LiteralString {
  std::string bytes;
  bool operator==(const LiteralString&) const = default;
};

struct Reference {
  std::uint32_t number = 0;
  std::uint16_t generation = 0;
  bool operator==(const Reference&) const = default;
};

struct Object;
struct DictionaryEntry;

// Keys stay in the order they were first set.
class Dictionary {
 public:
  Dictionary() = default;
  // Replaces the value of an existing key in place, else appends the key.
  Dictionary& set(std::string_view key, Object value);
  const Object* find(std::string_view key) const;
  const std::vector<DictionaryEntry>& entries() const { return entries_; }
  bool operator==(const Dictionary&) const;

 private:
  std::vector<DictionaryEntry> entries_;
};

using Array = std::vector<Object>;

struct Object {
  using Value = std::variant<Integer, Real, Name, LiteralString, Reference, Array, Dictionary>;
  Value value;

  // Defined below DictionaryEntry: building the variant needs every
  // alternative complete (clang checks where the body stands).
  Object(Integer v);
  Object(Real v);
  Object(Name v);
  Object(LiteralString v);
  Object(Reference v);
  Object(Array v);
  Object(Dictionary v);
  bool operator==(const Object&) const = default;
};

struct DictionaryEntry {
  std::string key;
  Object value;
  bool operator==(const DictionaryEntry&) const = default;
};

inline Object::Object(Integer v) : value(v) {}
inline Object::Object(Real v) : value(v) {}
inline Object::Object(Name v) : value(std::move(v)) {}
inline Object::Object(LiteralString v) : value(std::move(v)) {}
inline Object::Object(Reference v) : value(v) {}
inline Object::Object(Array v) : value(std::move(v)) {}
inline Object::Object(Dictionary v) : value(std::move(v)) {}

inline bool Dictionary::operator==(const Dictionary& other) const { return entries_ == other.entries_; }

// A stream object: its dictionary (the writer adds Length) and its raw data.
struct Stream {
  Dictionary dictionary;
  std::string data;
};

// One content-stream operation: operands first, then the operator.
struct Operation {
  std::string op;
  std::vector<Object> operands;
  bool operator==(const Operation&) const = default;
};

}  // namespace engrave_core::pdf
