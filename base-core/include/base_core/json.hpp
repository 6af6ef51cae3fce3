#pragma once
// The project's JSON: a generic value that keeps numbers as they were read and
// objects in ascending key order, a parser over nlohmann-json's SAX interface,
// an exact pretty writer, and typed readers whose error messages follow one
// fixed set of templates.

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace base_core::json {

class Value;
struct Member;
using Array = std::vector<Value>;

// JSON object: members in ascending byte order of the key, each key once.
struct Object {
  std::vector<Member> members;
  // Keys the source text gave more than once, in ascending order (only filled
  // by a parse that records them); readers of strict records refuse those keys.
  std::vector<std::string> repeated;

  // Defined once Member is complete, which some compilers need for the vector.
  Object();
  Object(const Object&);
  Object(Object&&) noexcept;
  Object& operator=(const Object&);
  Object& operator=(Object&&) noexcept;
  ~Object();

  const Value* find(std::string_view key) const;
  // Inserts or replaces, keeping the order.
  void set(std::string key, Value value);
  bool empty() const;
  std::size_t size() const;
  bool is_repeated(std::string_view key) const;
  bool operator==(const Object& other) const;
};

class Value {
 public:
  using Storage =
      std::variant<std::nullptr_t, bool, std::uint64_t, std::int64_t, double, std::string, Array, Object>;

  Value() : v_(nullptr) {}
  Value(std::nullptr_t) : v_(nullptr) {}
  Value(bool b) : v_(b) {}
  // Non-negative integers are held as unsigned, like the parser does.
  template <std::integral I>
    requires(!std::same_as<I, bool>)
  Value(I i) {
    if constexpr (std::is_signed_v<I>) {
      if (i < 0) {
        v_ = static_cast<std::int64_t>(i);
        return;
      }
    }
    v_ = static_cast<std::uint64_t>(i);
  }
  Value(double d) : v_(d) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(Array a) : v_(std::move(a)) {}
  Value(Object o) : v_(std::move(o)) {}

  bool is_null() const { return std::holds_alternative<std::nullptr_t>(v_); }
  const bool* if_bool() const { return std::get_if<bool>(&v_); }
  const std::uint64_t* if_unsigned() const { return std::get_if<std::uint64_t>(&v_); }
  const std::int64_t* if_negative() const { return std::get_if<std::int64_t>(&v_); }
  const double* if_float() const { return std::get_if<double>(&v_); }
  const std::string* if_string() const { return std::get_if<std::string>(&v_); }
  const Array* if_array() const { return std::get_if<Array>(&v_); }
  const Object* if_object() const { return std::get_if<Object>(&v_); }
  std::string* if_string() { return std::get_if<std::string>(&v_); }
  Array* if_array() { return std::get_if<Array>(&v_); }
  Object* if_object() { return std::get_if<Object>(&v_); }
  bool is_number() const { return if_unsigned() || if_negative() || if_float(); }

  const Storage& storage() const { return v_; }
  bool operator==(const Value& other) const { return v_ == other.v_; }

 private:
  Storage v_;
};

struct Member {
  std::string key;
  Value value;
  bool operator==(const Member&) const = default;
};

inline Object::Object() = default;
inline Object::Object(const Object&) = default;
inline Object::Object(Object&&) noexcept = default;
inline Object& Object::operator=(const Object&) = default;
inline Object& Object::operator=(Object&&) noexcept = default;
inline Object::~Object() = default;
inline bool Object::empty() const { return members.empty(); }
inline std::size_t Object::size() const { return members.size(); }
inline bool Object::operator==(const Object& other) const { return members == other.members; }

// ---------------------------------------------------------------- parsing

struct ParseOptions {
  // Record keys that repeat within an object (the value keeps the last one).
  bool record_repeated_keys = false;
  // Nesting deeper than this is refused, so hostile input cannot exhaust the stack.
  std::size_t max_depth = 128;
  // Bytes the parsed values may take (each value, member and string counted),
  // so that a small text of many tiny values cannot take many times its size.
  std::size_t max_value_bytes = std::size_t{256} << 20;
};

// Parses one JSON text; anything but white space after the value is an error.
std::expected<Value, std::string> parse(std::string_view text, ParseOptions options = {});

// ---------------------------------------------------------------- writing

// Shortest text that reads back as the same value, ".0" on whole numbers,
// exponent form only for very large or very small magnitudes. Finite values only.
std::string format_f32(float v);
std::string format_f64(double v);
// Appends a JSON string literal with the project's escaping rules.
void append_string_literal(std::string& out, std::string_view s);

// Pretty writer: one member or element per line, "{}"/"[]" when empty, no
// final newline. Non-finite floats are written as null.
class Writer {
 public:
  explicit Writer(std::string& out, std::string_view indent = "  ") : out_(out), indent_(indent) {}
  // Stops writing once the text is longer than `limit` bytes, so that a
  // document too large to keep costs no more than the limit and one value.
  Writer(std::string& out, std::string_view indent, std::size_t limit) : out_(out), indent_(indent), limit_(limit) {}

  // Whether the text passed the limit; it is incomplete then.
  bool overflowed() const { return out_.size() > limit_; }

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view k);

  void null();
  void boolean(bool b);
  void u64(std::uint64_t v);
  void i64(std::int64_t v);
  void f32(float v);
  void f64(double v);
  void string(std::string_view s);
  void value(const Value& v);
  void object(const Object& o);
  void array(const Array& a);

 private:
  void before_value();
  void close(char bracket);
  void newline_indent(std::size_t depth);
  void put(char c);
  void put(std::string_view text);

  struct Frame {
    bool object;
    bool has_items;
  };
  std::string& out_;
  std::string indent_;
  std::vector<Frame> stack_;
  bool after_key_ = false;
  std::size_t limit_ = std::numeric_limits<std::size_t>::max();
};

// Writes a generic value with line breaks and the given indentation.
void write_value_pretty(const Value& value, std::string& out, std::string_view indent);

// ---------------------------------------------------------------- reading

using Status = std::expected<void, std::string>;
template <class T>
using Read = std::expected<T, std::string>;

// Description of a found value inside "invalid type" and "invalid value" errors.
std::string describe(const Value& v);

namespace msg {
std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);
std::string invalid_type(std::string_view found, std::string_view expected);
std::string invalid_value(std::string_view found, std::string_view expected);
std::string invalid_length(std::size_t length, std::string_view expected);
std::string unknown_variant(std::string_view variant, std::span<const std::string_view> expected);
std::string f32_out_of_range(std::string_view key, const Value& found);
}  // namespace msg

// A float field's number that no f32 holds: the field's own message.
Status check_f32_range(const Value& v, std::string_view key);

Read<std::uint64_t> read_u64(const Value& v);
Read<std::uint32_t> read_u32(const Value& v);
Read<std::uint8_t> read_u8(const Value& v);
// Finite numbers beyond the f32 range are refused rather than read as infinity.
Read<float> read_f32(const Value& v);
Read<double> read_f64(const Value& v);
Read<bool> read_bool(const Value& v);
Read<std::string> read_string(const Value& v);
Read<Object> read_map(const Value& v);
// An enumeration value: its name as a string, or {"name": null}. Returns the index.
Read<std::size_t> read_variant(const Value& v, std::span<const std::string_view> names);

// ---------------------------------------------------------------- codecs

// Codec<T> reads and writes one value of type T; reading may move out of the
// value it is given, so large strings and arrays are not copied. Enumerations opt in with an
// ADL function `json_variant_names(E)` returning their value names in code
// order; records with `json_record(const T*)` returning their Record<T>.
template <class T>
struct Codec;

template <class E>
concept NamedEnum = std::is_enum_v<E> && requires(E e) {
  { json_variant_names(e) } -> std::convertible_to<std::span<const std::string_view>>;
};

template <>
struct Codec<std::uint64_t> {
  static Read<std::uint64_t> read(Value& v) { return read_u64(v); }
  static void write(Writer& w, std::uint64_t x) { w.u64(x); }
};
template <>
struct Codec<std::uint32_t> {
  static Read<std::uint32_t> read(Value& v) { return read_u32(v); }
  static void write(Writer& w, std::uint32_t x) { w.u64(x); }
};
template <>
struct Codec<std::uint8_t> {
  static Read<std::uint8_t> read(Value& v) { return read_u8(v); }
  static void write(Writer& w, std::uint8_t x) { w.u64(x); }
};
template <>
struct Codec<float> {
  static Read<float> read(Value& v) { return read_f32(v); }
  static void write(Writer& w, float x) { w.f32(x); }
};
template <>
struct Codec<double> {
  static Read<double> read(Value& v) { return read_f64(v); }
  static void write(Writer& w, double x) { w.f64(x); }
};
template <>
struct Codec<bool> {
  static Read<bool> read(Value& v) { return read_bool(v); }
  static void write(Writer& w, bool x) { w.boolean(x); }
};
template <>
struct Codec<std::string> {
  static Read<std::string> read(Value& v) {
    if (std::string* s = v.if_string()) return std::move(*s);
    return read_string(v);
  }
  static void write(Writer& w, const std::string& x) { w.string(x); }
};
template <>
struct Codec<Object> {
  static Read<Object> read(Value& v) {
    if (Object* o = v.if_object()) {
      Object taken = std::move(*o);
      taken.repeated.clear();
      return taken;
    }
    return read_map(v);
  }
  static void write(Writer& w, const Object& x) { w.object(x); }
};
template <>
struct Codec<Value> {
  static Read<Value> read(Value& v) { return std::move(v); }
  static void write(Writer& w, const Value& x) { w.value(x); }
};
template <class T>
struct Codec<std::optional<T>> {
  static Read<std::optional<T>> read(Value& v) {
    if (v.is_null()) return std::optional<T>{};
    auto r = Codec<T>::read(v);
    if (!r) return std::unexpected(std::move(r.error()));
    return std::optional<T>(std::move(*r));
  }
  static void write(Writer& w, const std::optional<T>& x) {
    if (x) Codec<T>::write(w, *x);
    else w.null();
  }
};
template <class T>
struct Codec<std::vector<T>> {
  static Read<std::vector<T>> read(Value& v) {
    Array* a = v.if_array();
    if (!a) return std::unexpected(msg::invalid_type(describe(v), "a sequence"));
    std::vector<T> out;
    out.reserve(a->size());
    for (Value& e : *a) {
      auto r = Codec<T>::read(e);
      if (!r) return std::unexpected(std::move(r.error()));
      out.push_back(std::move(*r));
      e = Value();  // what was read is freed as the copy grows
    }
    return out;
  }
  static void write(Writer& w, const std::vector<T>& x) {
    w.begin_array();
    for (const T& e : x) Codec<T>::write(w, e);
    w.end_array();
  }
};
template <NamedEnum E>
struct Codec<E> {
  static Read<E> read(Value& v) {
    auto r = read_variant(v, json_variant_names(E{}));
    if (!r) return std::unexpected(std::move(r.error()));
    return static_cast<E>(*r);
  }
  static void write(Writer& w, E e) {
    const std::span<const std::string_view> names = json_variant_names(E{});
    w.string(names[static_cast<std::size_t>(e)]);
  }
};

// ---------------------------------------------------------------- records

enum class Missing : std::uint8_t { required, use_default };

template <class T>
struct Field {
  std::string_view key;
  // May move out of the value; the key names the field in messages.
  Status (*read)(T&, Value&, std::string_view key);
  void (*write)(const T&, Writer&);
  Missing in_object = Missing::required;  // key absent from the object
  Missing in_array = Missing::required;   // element absent from the array form
};

// Where an open record keeps the members it does not define.
template <class T>
struct ExtraKeys {
  Object& (*get)(T&) = nullptr;
  const Object& (*get_const)(const T&) = nullptr;
};

template <class T>
struct Record {
  std::string_view expecting;        // e.g. "struct DrumScore"
  std::string_view expecting_array;  // e.g. "struct DrumScore with 5 elements"; empty: no array form
  std::span<const Field<T>> fields;
  // Open records keep the members they do not define and write them back.
  ExtraKeys<T> extra{};
};

namespace detail {
template <class M>
struct member_of;
template <class C, class X>
struct member_of<X C::*> {
  using owner = C;
  using type = X;
};
}  // namespace detail

template <auto M>
constexpr ExtraKeys<typename detail::member_of<decltype(M)>::owner> extra_keys() {
  using C = typename detail::member_of<decltype(M)>::owner;
  return {[](C& c) -> Object& { return c.*M; }, [](const C& c) -> const Object& { return c.*M; }};
}

// A field read and written by the codec of its member's type.
template <auto M>
constexpr Field<typename detail::member_of<decltype(M)>::owner> field(std::string_view key,
                                                                      Missing in_object = Missing::required,
                                                                      Missing in_array = Missing::required) {
  using C = typename detail::member_of<decltype(M)>::owner;
  using X = typename detail::member_of<decltype(M)>::type;
  return Field<C>{key,
                  [](C& c, Value& v, [[maybe_unused]] std::string_view k) -> Status {
                    if constexpr (std::is_same_v<X, float> || std::is_same_v<X, std::optional<float>>) {
                      if (auto s = check_f32_range(v, k); !s) return s;
                    }
                    auto r = Codec<X>::read(v);
                    if (!r) return std::unexpected(std::move(r.error()));
                    c.*M = std::move(*r);
                    return {};
                  },
                  [](const C& c, Writer& w) { Codec<X>::write(w, c.*M); }, in_object, in_array};
}

// A float field that the reader never accepts as null: a non-finite value is
// written as `Fallback` so that the written text always reads back.
template <auto M, auto Fallback>
constexpr Field<typename detail::member_of<decltype(M)>::owner> float_field(std::string_view key,
                                                                            Missing in_object = Missing::required,
                                                                            Missing in_array = Missing::required) {
  using C = typename detail::member_of<decltype(M)>::owner;
  using X = typename detail::member_of<decltype(M)>::type;
  static_assert(std::is_floating_point_v<X>);
  return Field<C>{key,
                  [](C& c, Value& v, [[maybe_unused]] std::string_view k) -> Status {
                    if constexpr (std::is_same_v<X, float>) {
                      if (auto s = check_f32_range(v, k); !s) return s;
                    }
                    auto r = Codec<X>::read(v);
                    if (!r) return std::unexpected(std::move(r.error()));
                    c.*M = *r;
                    return {};
                  },
                  [](const C& c, Writer& w) {
                    const X x = c.*M;
                    Codec<X>::write(w, (x == x && x - x == X(0)) ? x : static_cast<X>(Fallback));
                  },
                  in_object, in_array};
}

template <class T>
void write_record(Writer& w, const T& value, const Record<T>& record) {
  w.begin_object();
  for (const Field<T>& f : record.fields) {
    w.key(f.key);
    f.write(value, w);
  }
  if (record.extra.get_const) {
    for (const Member& m : record.extra.get_const(value).members) {
      w.key(m.key);
      w.value(m.value);
    }
  }
  w.end_object();
}

// Reads a record, moving out of the value; fields start from T's default
// member values, which are the values of absent keys that have a default.
template <class T>
Read<T> read_record(Value& v, const Record<T>& record) {
  T out{};
  const std::size_t n = record.fields.size();
  if (Object* obj = v.if_object()) {
    std::vector<bool> seen(n, false);
    for (Member& m : obj->members) {
      std::size_t i = 0;
      while (i < n && record.fields[i].key != m.key) ++i;
      if (i == n) {
        if (record.extra.get) record.extra.get(out).members.push_back(std::move(m));
        continue;
      }
      if (seen[i] || obj->is_repeated(m.key)) return std::unexpected(msg::duplicate_field(m.key));
      seen[i] = true;
      if (auto s = record.fields[i].read(out, m.value, m.key); !s) return std::unexpected(std::move(s.error()));
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (!seen[i] && record.fields[i].in_object == Missing::required)
        return std::unexpected(msg::missing_field(record.fields[i].key));
    }
    return out;
  }
  if (Array* arr = v.if_array(); arr && !record.expecting_array.empty()) {
    for (std::size_t i = 0; i < n; ++i) {
      if (i < arr->size()) {
        if (auto s = record.fields[i].read(out, (*arr)[i], record.fields[i].key); !s)
          return std::unexpected(std::move(s.error()));
      } else if (record.fields[i].in_array == Missing::required) {
        return std::unexpected(msg::invalid_length(arr->size(), record.expecting_array));
      }
    }
    if (arr->size() > n) return std::unexpected(msg::invalid_length(arr->size(), "fewer elements in array"));
    return out;
  }
  return std::unexpected(msg::invalid_type(describe(v), record.expecting));
}

template <class T>
concept JsonRecord = requires(const T* p) {
  { json_record(p) } -> std::convertible_to<const Record<T>&>;
};

template <JsonRecord T>
struct Codec<T> {
  static Read<T> read(Value& v) { return read_record(v, json_record(static_cast<const T*>(nullptr))); }
  static void write(Writer& w, const T& x) { write_record(w, x, json_record(static_cast<const T*>(nullptr))); }
};

// Reads any type with a codec from a generic value, which is left as it was.
template <class T>
Read<T> from_value(const Value& v) {
  Value copy = v;
  return Codec<T>::read(copy);
}


// Reads from text; keys repeated within an object are refused by the records
// that define them.
template <class T>
Read<T> from_text(std::string_view text) {
  auto v = parse(text, ParseOptions{.record_repeated_keys = true});
  if (!v) return std::unexpected(std::move(v.error()));
  return Codec<T>::read(*v);
}

// Pretty text of any type with a codec (two-space indent, no final newline).
template <class T>
std::string to_pretty(const T& x) {
  std::string out;
  Writer w(out);
  Codec<T>::write(w, x);
  return out;
}

}  // namespace base_core::json
