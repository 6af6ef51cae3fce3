/*
 * Turns JSON text into a Value tree, writes such trees back as indented text, and converts single
 * values to C++ types with ready-made error messages. Parsing runs nlohmann-json's event parser
 * into a Builder, which keeps a stack of open containers and charges memory against a budget; the
 * finished root leaves through finish(). Writing goes the other way: Writer walks a Value
 * recursively and tracks commas and indentation on its own stack. Both sides rely on an Object's
 * members being sorted by key without duplicates, which the end of each parsed object and
 * Object::set establish. The read functions return either the converted value or a message built
 * from describe() and the msg helpers.
 */
#include "base_core/json.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <nlohmann/json.hpp>

#include "base_core/num.hpp"

namespace base_core::json {

// ---------------------------------------------------------------- Object

const Value* Object::find(std::string_view key) const {
  // Binary search, so it is correct only while the members are sorted by key; code that fills
  // `members` directly must keep that order. The returned pointer aims into the member list, and a
  // later set() that inserts may invalidate it.
  auto it = std::lower_bound(members.begin(), members.end(), key,
                             [](const Member& m, std::string_view k) { return std::string_view(m.key) < k; });
  if (it != members.end() && it->key == key) return &it->value;
  return nullptr;
}

void Object::set(std::string key, Value value) {
  auto it = std::lower_bound(members.begin(), members.end(), key,
                             [](const Member& m, const std::string& k) { return m.key < k; });
  // lower_bound gives either the equal key or the place where the new key belongs, so replacing
  // and inserting both keep the list sorted and free of duplicates.
  if (it != members.end() && it->key == key) {
    it->value = std::move(value);
  } else {
    members.insert(it, Member{std::move(key), std::move(value)});
  }
}

bool Object::is_repeated(std::string_view key) const {
  // Works because end_object() appends repeated keys in ascending order. The list stays empty
  // unless the parse was asked to record them.
  return std::binary_search(repeated.begin(), repeated.end(), key,
                            [](std::string_view a, std::string_view b) { return a < b; });
}

// ---------------------------------------------------------------- parsing

namespace {

// Builds a Value from nlohmann-json's SAX events.
class Builder {
 public:
  explicit Builder(ParseOptions options) : options_(options) {}

  bool null() { return put(Value(nullptr)); }
  bool boolean(bool b) { return put(Value(b)); }
  bool number_integer(std::int64_t i) { return put(Value(i)); }
  // The library reports integers without a minus sign here and those with one through
  // number_integer; numbers with a fraction or exponent, or too large for 64 bits, arrive as
  // number_float.
  bool number_unsigned(std::uint64_t u) { return put(Value(u)); }
  bool number_float(double d, const std::string&) { return put(Value(d)); }
  bool string(std::string& s) {
    // Taken over with the lexer's buffer as it grew, so its capacity counts.
    if (!charge(s.capacity())) return false;
    return put(Value(std::move(s)));
  }
  bool binary(nlohmann::json::binary_t&) { return fail("binary values are not JSON"); }
  bool start_object(std::size_t) { return open(true); }
  bool key(std::string& k) {
    if (!charge(k.size())) return false;
    // Parked in the open frame until put() receives the value that belongs to it.
    frames_.back().key = std::move(k);
    return true;
  }
  bool end_object() {
    Frame f = std::move(frames_.back());
    // The frame must be popped before put() runs, because put() stores into the innermost open
    // frame, which now has to be the parent.
    frames_.pop_back();
    Object obj;
    // Stable sort keeps document order among equal keys; the last one wins.
    // Equal keys end up side by side, so each repeat is seen once, in key order.
    std::stable_sort(f.members.begin(), f.members.end(),
                     [](const Member& a, const Member& b) { return a.key < b.key; });
    std::size_t kept = 0;
    for (std::size_t i = 0; i < f.members.size(); ++i) {
      // Only the last of a run of equal keys is kept. For keys a, b, a the sorted order is a(1st),
      // a(2nd), b: index 0 is recorded and skipped, index 1 moves to slot 0, index 2 moves to slot
      // 1, and the list is cut to two members.
      if (i + 1 < f.members.size() && f.members[i + 1].key == f.members[i].key) {
        if (options_.record_repeated_keys && (obj.repeated.empty() || obj.repeated.back() != f.members[i].key))
          obj.repeated.push_back(f.members[i].key);
        continue;
      }
      // The test avoids moving a member onto itself, which could leave its strings empty.
      if (kept != i) f.members[kept] = std::move(f.members[i]);
      ++kept;
    }
    f.members.resize(kept);
    obj.members = std::move(f.members);
    return put(Value(std::move(obj)));
  }
  bool start_array(std::size_t) { return open(false); }
  bool end_array() {
    Frame f = std::move(frames_.back());
    frames_.pop_back();
    return put(Value(std::move(f.elements)));
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    std::string_view what = ex.what();
    // Drop the library's "[json.exception.parse_error.101] " tag.
    if (!what.empty() && what.front() == '[') {
      if (auto close = what.find("] "); close != std::string_view::npos) what.remove_prefix(close + 2);
    }
    return fail(std::string(what));
  }

  std::expected<Value, std::string> finish(bool ok) {
    // A recorded error goes first: when a handler returns false the parser merely stops, so `ok`
    // alone would lose the reason. The root is moved out, so this may be called only once.
    if (!error_.empty()) return std::unexpected(error_);
    if (!ok || !root_) return std::unexpected(std::string("invalid JSON text"));
    return std::move(*root_);
  }

 private:
  // A container whose closing bracket has not been seen yet. Objects fill `key` and `members`,
  // arrays fill `elements`.
  struct Frame {
    bool object;
    std::string key;
    std::vector<Member> members;
    Array elements;
  };

  bool open(bool object) {
    // The outermost container counts as one level, so a limit of 2 accepts [[1]] and refuses
    // [[[1]]]. A scalar at the top level needs no frame and passes even with a limit of 0.
    if (frames_.size() >= options_.max_depth) return fail("recursion limit exceeded");
    frames_.push_back(Frame{object, {}, {}, {}});
    return true;
  }
  // Stores a completed value where it belongs: as the root, as the member named by the pending
  // key, or as the next array element. Containers come through here too once they are closed, so
  // children are always complete before their parent.
  bool put(Value v) {
    if (frames_.empty()) {
      // The root sits in no container, so no make_room() call would account for its slot.
      if (!charge(sizeof(Value))) return false;
      root_ = std::move(v);
    } else if (frames_.back().object) {
      if (!make_room(frames_.back().members)) return false;
      frames_.back().members.push_back(Member{std::move(frames_.back().key), std::move(v)});
    } else {
      if (!make_room(frames_.back().elements)) return false;
      frames_.back().elements.push_back(std::move(v));
    }
    return true;
  }
  // Containers grow by doubling; the new block is charged before it is taken
  // and the old one given back after, so the budget covers the peak too.
  template <class V>
  bool make_room(std::vector<V>& v) {
    if (v.size() < v.capacity()) return true;
    const std::size_t old_bytes = v.capacity() * sizeof(V);
    const std::size_t capacity = v.capacity() < 4 ? 4 : v.capacity() * 2;
    // Comparing with the quotient first ensures that the multiplication cannot overflow. Growing
    // from 4 to 8 entries charges 8 while the 4 old ones are still counted, so 12 must fit for a
    // moment, and 8 stay charged afterwards.
    if (capacity > options_.max_value_bytes / sizeof(V) || !charge(capacity * sizeof(V))) {
      return fail(over_budget());
    }
    v.reserve(capacity);
    used_ -= old_bytes;
    return true;
  }
  std::string over_budget() const {
    return "the JSON text's values need more than " + std::to_string(options_.max_value_bytes) + " bytes";
  }
  bool fail(std::string message) {
    // The first message wins; later failures that follow from it, such as make_room() reporting
    // after charge() already did, do not replace it.
    if (error_.empty()) error_ = std::move(message);
    return false;
  }
  bool charge(std::size_t bytes) {
    // Written as a subtraction because used_ + bytes could wrap around for a huge request, whereas
    // used_ is kept within the limit.
    if (bytes > options_.max_value_bytes - used_) return fail(over_budget());
    used_ += bytes;
    return true;
  }

  ParseOptions options_;
  std::size_t used_ = 0;
  std::vector<Frame> frames_;
  std::optional<Value> root_;
  std::string error_;
};

}  // namespace

std::expected<Value, std::string> parse(std::string_view text, ParseOptions options) {
  Builder builder(options);
  bool ok = false;
  try {
    // Strict mode refuses anything but white space after the first complete value. Exceptions
    // thrown on the way, a failed allocation among them, become error text instead of reaching the
    // caller.
    ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json,
                                   /*strict=*/true);
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  return builder.finish(ok);
}

// ---------------------------------------------------------------- writing

namespace {

// Lays out shortest round-trip digits the way the project's files always had
// them: plain decimals for moderate magnitudes, "1e30" / "1.5e-7" otherwise.
template <class F>
std::string format_float(F v, int max_plain_exponent) {
  // Needs a finite value, since the layout below is computed from the exponent part. Writer::f32
  // and Writer::f64 write null for the others before getting here.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  std::string out;
  if (!sci.empty() && sci.front() == '-') {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  const std::size_t epos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, epos)) {
    if (c != '.') digits.push_back(c);
  }
  int exp10 = 0;
  std::string_view e = sci.substr(epos + 1);
  // from_chars accepts a leading minus but not a plus, so the plus is stepped over.
  std::from_chars(e.data() + (e.front() == '+' ? 1 : 0), e.data() + e.size(), exp10);
  const int length = static_cast<int>(digits.size());
  // kk is the position of the decimal point counted from the first digit, and k the number of
  // zeros to append if positive. 150 has digits "15", exponent 2, kk = 3 and k = 1.
  const int kk = exp10 + 1;  // 10^(kk-1) <= |v| < 10^kk
  const int k = kk - length;
  // Whole number: 150 becomes "15" + "0" + ".0". The ".0" makes it read back as a float rather
  // than an integer. Zero has digits "0" and kk = 1 and gives "0.0".
  if (k >= 0 && kk <= max_plain_exponent) {
    out += digits;
    out.append(static_cast<std::size_t>(kk - length), '0');
    out += ".0";
  } else if (kk > 0 && kk <= max_plain_exponent) {
    out += digits.substr(0, static_cast<std::size_t>(kk));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += digits;
  } else {
    // One digit stands before the point, so the exponent is kk - 1: 1e30 gives "1.0e30", 1.5e-7
    // gives "1.5e-7" and 1e-7 gives "1e-7".
    out += digits.substr(0, 1);
    if (length > 1) {
      out += '.';
      out += digits.substr(1);
    } else if (kk > 0) {
      out += ".0";  // a whole number keeps its ".0" in exponent form too
    }
    out += 'e';
    out += std::to_string(kk - 1);
  }
  return out;
}

}  // namespace

// The second argument is the largest kk still written plainly: 1e12f is spelled out and 1e13f
// becomes "1.0e13". For doubles the switch lies between 1e15 and 1e16.
std::string format_f32(float v) { return format_float(v, 13); }
std::string format_f64(double v) { return format_float(v, 16); }

void append_string_literal(std::string& out, std::string_view s) {
  static constexpr char hex[] = "0123456789abcdef";
  out.push_back('"');
  for (char ch : s) {
    // Unsigned, because with a signed char the bytes of multi-byte UTF-8 sequences would be
    // negative and fall under the control-character test below.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case 8: out += "\\b"; break;
      case 9: out += "\\t"; break;
      case 10: out += "\\n"; break;
      case 12: out += "\\f"; break;
      case 13: out += "\\r"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(hex[c >> 4]);
          out.push_back(hex[c & 0xF]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

void Writer::put(char c) {
  // After an overflow, text is dropped but the stack and flags keep being updated, so callers can
  // finish their begin and end calls normally.
  if (!overflowed()) out_.push_back(c);
}
void Writer::put(std::string_view text) {
  if (!overflowed()) out_ += text;
}

void Writer::newline_indent(std::size_t depth) {
  if (overflowed()) return;
  out_.push_back('\n');
  for (std::size_t i = 0; i < depth; ++i) out_ += indent_;
}

// Has to run once ahead of every value. A value after a key continues that line; an array element
// gets a comma if it is not the first, then a new line; a top-level value gets nothing.
void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (stack_.empty()) return;
  Frame& f = stack_.back();
  if (f.has_items) put(',');
  f.has_items = true;
  newline_indent(stack_.size());
}

void Writer::begin_object() {
  before_value();
  put('{');
  stack_.push_back(Frame{true, false});
}

void Writer::close(char bracket) {
  const bool items = stack_.back().has_items;
  // Popped before indenting, so the bracket lines up with the line that opened the container. An
  // empty container skips the line break and comes out as {} or [].
  stack_.pop_back();
  if (items) newline_indent(stack_.size());
  put(bracket);
}

void Writer::end_object() { close('}'); }

void Writer::begin_array() {
  before_value();
  put('[');
  stack_.push_back(Frame{false, false});
}

void Writer::end_array() { close(']'); }

// Valid only inside an open object, and exactly one value must follow, since after_key_ suppresses
// the separator for the next value written.
void Writer::key(std::string_view k) {
  Frame& f = stack_.back();
  if (f.has_items) put(',');
  f.has_items = true;
  newline_indent(stack_.size());
  if (!overflowed()) append_string_literal(out_, k);
  put(": ");
  after_key_ = true;
}

void Writer::null() {
  before_value();
  put("null");
}
void Writer::boolean(bool b) {
  before_value();
  put(b ? "true" : "false");
}
void Writer::u64(std::uint64_t v) {
  before_value();
  if (!overflowed()) out_ += std::to_string(v);
}
void Writer::i64(std::int64_t v) {
  before_value();
  if (!overflowed()) out_ += std::to_string(v);
}
void Writer::f32(float v) {
  // JSON has no NaN or infinity. The test precedes before_value() because null() calls it itself;
  // calling it twice would write a second separator.
  if (!num::is_finite(v)) return null();
  before_value();
  if (!overflowed()) out_ += format_f32(v);
}
void Writer::f64(double v) {
  if (!num::is_finite(v)) return null();
  before_value();
  if (!overflowed()) out_ += format_f64(v);
}
void Writer::string(std::string_view s) {
  before_value();
  if (!overflowed()) append_string_literal(out_, s);
}

void Writer::object(const Object& o) {
  begin_object();
  for (const Member& m : o.members) {
    key(m.key);
    value(m.value);
  }
  end_object();
}

void Writer::array(const Array& a) {
  begin_array();
  for (const Value& e : a) value(e);
  end_array();
}

// Recurses through object() and array(), so the call depth follows the nesting of the value.
void Writer::value(const Value& v) {
  std::visit(
      [this](const auto& x) {
        using X = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<X, std::nullptr_t>) null();
        else if constexpr (std::is_same_v<X, bool>) boolean(x);
        else if constexpr (std::is_same_v<X, std::uint64_t>) u64(x);
        else if constexpr (std::is_same_v<X, std::int64_t>) i64(x);
        else if constexpr (std::is_same_v<X, double>) f64(x);
        else if constexpr (std::is_same_v<X, std::string>) string(x);
        else if constexpr (std::is_same_v<X, Array>) array(x);
        else object(x);
      },
      v.storage());
}

void write_value_pretty(const Value& value, std::string& out, std::string_view indent) {
  Writer w(out, indent);
  w.value(value);
}

// ---------------------------------------------------------------- reading

std::string describe(const Value& v) {
  // Scalars are shown with their content and containers only by kind, which keeps a message from
  // quoting a whole subtree.
  return std::visit(
      [](const auto& x) -> std::string {
        using X = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<X, std::nullptr_t>) return "null";
        else if constexpr (std::is_same_v<X, bool>) return std::string("boolean `") + (x ? "true" : "false") + "`";
        else if constexpr (std::is_same_v<X, std::uint64_t> || std::is_same_v<X, std::int64_t>)
          return "integer `" + std::to_string(x) + "`";
        else if constexpr (std::is_same_v<X, double>) return "floating point `" + format_f64(x) + "`";
        else if constexpr (std::is_same_v<X, std::string>) {
          std::string s = "string ";
          append_string_literal(s, x);
          return s;
        } else if constexpr (std::is_same_v<X, Array>) return "sequence";
        else return "map";
      },
      v.storage());
}

namespace msg {
std::string missing_field(std::string_view key) { return "missing field `" + std::string(key) + "`"; }
std::string duplicate_field(std::string_view key) { return "duplicate field `" + std::string(key) + "`"; }
std::string invalid_type(std::string_view found, std::string_view expected) {
  return "invalid type: " + std::string(found) + ", expected " + std::string(expected);
}
std::string invalid_value(std::string_view found, std::string_view expected) {
  return "invalid value: " + std::string(found) + ", expected " + std::string(expected);
}
std::string invalid_length(std::size_t length, std::string_view expected) {
  return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}
std::string unknown_variant(std::string_view variant, std::span<const std::string_view> expected) {
  std::string out = "unknown variant `" + std::string(variant) + "`, expected ";
  if (expected.empty()) return out + "there are no variants";
  if (expected.size() == 1) return out + "`" + std::string(expected[0]) + "`";
  if (expected.size() == 2)
    return out + "`" + std::string(expected[0]) + "` or `" + std::string(expected[1]) + "`";
  // Reached with three or more names: "one of `a`, `b`, `c`". One name stands alone and two are
  // joined by "or".
  out += "one of ";
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (i) out += ", ";
    out += "`" + std::string(expected[i]) + "`";
  }
  return out;
}
std::string f32_out_of_range(std::string_view key, const Value& found) {
  return "field `" + std::string(key) + "`: " + describe(found) + " is beyond the f32 range";
}
}  // namespace msg

Status check_f32_range(const Value& v, std::string_view key) {
  // The negated comparison also catches NaN, for which a plain "greater than" would be false.
  // Non-float values pass, as 64-bit integers lie well within the f32 range.
  if (const auto* d = v.if_float(); d && !(std::fabs(*d) <= static_cast<double>(std::numeric_limits<float>::max())))
    return std::unexpected(msg::f32_out_of_range(key, v));
  return {};
}

namespace {
template <class U>
Read<U> read_unsigned(const Value& v, std::string_view name) {
  // Nothing is converted from a float, so 3.0 is an invalid type. An integer that does not fit,
  // such as 300 for u8 or any negative one, is an invalid value instead.
  if (const auto* u = v.if_unsigned()) {
    if (*u > std::numeric_limits<U>::max())
      return std::unexpected(msg::invalid_value(describe(v), name));
    return static_cast<U>(*u);
  }
  if (v.if_negative()) return std::unexpected(msg::invalid_value(describe(v), name));
  return std::unexpected(msg::invalid_type(describe(v), name));
}
}  // namespace

Read<std::uint64_t> read_u64(const Value& v) { return read_unsigned<std::uint64_t>(v, "u64"); }
Read<std::uint32_t> read_u32(const Value& v) { return read_unsigned<std::uint32_t>(v, "u32"); }
Read<std::uint8_t> read_u8(const Value& v) { return read_unsigned<std::uint8_t>(v, "u8"); }

Read<double> read_f64(const Value& v) {
  if (const auto* d = v.if_float()) return *d;
  // Integers are accepted as well; beyond 2^53 they may be rounded to the nearest double.
  if (const auto* u = v.if_unsigned()) return static_cast<double>(*u);
  if (const auto* i = v.if_negative()) return static_cast<double>(*i);
  return std::unexpected(msg::invalid_type(describe(v), "f64"));
}

Read<float> read_f32(const Value& v) {
  if (const auto* d = v.if_float()) {
    // Checked before the cast, because converting a double outside the float range is undefined
    // behaviour.
    if (!(std::fabs(*d) <= static_cast<double>(std::numeric_limits<float>::max())))
      return std::unexpected(msg::invalid_value(describe(v), "f32"));
    return static_cast<float>(*d);
  }
  if (const auto* u = v.if_unsigned()) return static_cast<float>(*u);
  if (const auto* i = v.if_negative()) return static_cast<float>(*i);
  return std::unexpected(msg::invalid_type(describe(v), "f32"));
}

Read<bool> read_bool(const Value& v) {
  if (const auto* b = v.if_bool()) return *b;
  return std::unexpected(msg::invalid_type(describe(v), "a boolean"));
}

Read<std::string> read_string(const Value& v) {
  if (const auto* s = v.if_string()) return *s;
  return std::unexpected(msg::invalid_type(describe(v), "a string"));
}

Read<Object> read_map(const Value& v) {
  if (const auto* o = v.if_object()) {
    Object copy = *o;
    // The copy forgets which keys were repeated, so is_repeated() answers false for all keys on
    // the result.
    copy.repeated.clear();
    return copy;
  }
  return std::unexpected(msg::invalid_type(describe(v), "a map"));
}

// Gives the index into `names` of the chosen variant, written either as "name" or as {"name":
// null}.
Read<std::size_t> read_variant(const Value& v, std::span<const std::string_view> names) {
  const auto lookup = [&](std::string_view name) -> Read<std::size_t> {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == name) return i;
    }
    return std::unexpected(msg::unknown_variant(name, names));
  };
  if (const auto* s = v.if_string()) return lookup(*s);
  if (const auto* o = v.if_object()) {
    // Also guards the front() below against an empty object.
    if (o->size() != 1) return std::unexpected(msg::invalid_value("map", "map with a single key"));
    const Member& m = o->members.front();
    auto index = lookup(m.key);
    // An unknown name is reported before the payload is looked at, so {"x": 1} complains about x
    // rather than about the 1.
    if (!index) return index;
    if (!m.value.is_null()) return std::unexpected(msg::invalid_type(describe(m.value), "unit variant"));
    return index;
  }
  return std::unexpected(msg::invalid_type(describe(v), "string or map"));
}

}  // namespace base_core::json
