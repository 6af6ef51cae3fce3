#pragma once
// Per-id memory: one value per (id, value type), temporary or persisted.
// UI thread only, like the context that owns it: it takes no lock. Every
// operation returns copies; no reference to a stored value leaves it.

#include <any>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>

#include "gui_core/error.hpp"
#include "gui_core/id.hpp"

namespace gui_core {

// How a persisted value is written to the saved state. Only types with a
// codec can be persisted; the name keeps records of different types apart.
template <class T>
struct PersistCodec;

template <>
struct PersistCodec<std::string> {
  static constexpr std::string_view name = "str";
  static std::string encode(const std::string& v) { return v; }
  static std::optional<std::string> decode(std::string_view s) { return std::string(s); }
};
template <>
struct PersistCodec<bool> {
  static constexpr std::string_view name = "bool";
  static std::string encode(bool v) { return v ? "1" : "0"; }
  static std::optional<bool> decode(std::string_view s) {
    if (s == "1") return true;
    if (s == "0") return false;
    return std::nullopt;
  }
};
template <>
struct PersistCodec<std::uint8_t> {
  static constexpr std::string_view name = "u8";
  static std::string encode(std::uint8_t v) { return std::to_string(v); }
  static std::optional<std::uint8_t> decode(std::string_view s);
};

template <class T>
concept Persistable = requires(const T& v, std::string_view s) {
  { PersistCodec<T>::encode(v) } -> std::same_as<std::string>;
  { PersistCodec<T>::decode(s) } -> std::same_as<std::optional<T>>;
};

class Memory {
 public:
  template <class T>
  std::optional<T> read(Id id) const {
    if (const Slot* s = find(Key{id, &type_of<T>()})) return std::any_cast<T>(s->value);
    if constexpr (Persistable<T>) return decode_raw<T>(id);
    return std::nullopt;
  }

  template <class T>
  void write(Id id, T value) {
    slots_.insert_or_assign(Key{id, &type_of<T>()}, Slot{std::any(std::move(value)), nullptr});
  }

  template <Persistable T>
  void write_persisted(Id id, T value) {
    raw_.erase(RawKey{id.value, std::string(PersistCodec<T>::name)});
    slots_.insert_or_assign(Key{id, &type_of<T>()}, Slot{std::any(std::move(value)), &encode_any<T>});
  }

  template <class T>
  std::optional<T> take(Id id) {
    auto it = slots_.find(Key{id, &type_of<T>()});
    if (it == slots_.end()) {
      if constexpr (Persistable<T>) {
        auto v = decode_raw<T>(id);
        raw_.erase(RawKey{id.value, std::string(PersistCodec<T>::name)});
        return v;
      }
      return std::nullopt;
    }
    T v = std::any_cast<T>(std::move(it->second.value));
    slots_.erase(it);
    return v;
  }

  template <class T>
  void remove(Id id) {
    slots_.erase(Key{id, &type_of<T>()});
    if constexpr (Persistable<T>) raw_.erase(RawKey{id.value, std::string(PersistCodec<T>::name)});
  }

  // Read-modify-write; f gets the stored value (or absent) and returns what
  // to store, which is then a temporary record. An existing record is
  // changed in place, so the many per-pass updates allocate nothing.
  template <class T, class F>
  T update(Id id, F&& f) {
    const Key key{id, &type_of<T>()};
    auto it = slots_.find(key);
    if (it == slots_.end()) {
      T next = f(std::optional<T>());
      slots_.emplace(key, Slot{std::any(next), nullptr});
      return next;
    }
    T& stored = *std::any_cast<T>(&it->second.value);
    T next = f(std::optional<T>(stored));
    stored = next;
    it->second.persist = nullptr;
    return next;
  }

  // Persisted records as text: one line per record.
  std::string save_text() const;
  // Replaces every persisted record with those of the text; malformed lines are skipped.
  void load_text(std::string_view text);
  std::expected<void, Error> save_file(const std::filesystem::path& path) const;
  // A missing file is an empty saved state, not an error.
  std::expected<void, Error> load_file(const std::filesystem::path& path);

  std::size_t size() const;
  // Forgets every record, temporary and persisted, loaded or not.
  void clear();

 private:
  // A value type and its hash, worked out once per type: the hash of a
  // type_index hashes the type's name on every call.
  struct TypeKey {
    std::type_index type;
    std::size_t hash;
  };
  template <class T>
  static const TypeKey& type_of() {
    static const TypeKey key{typeid(T), std::type_index(typeid(T)).hash_code()};
    return key;
  }
  struct Key {
    Id id;
    const TypeKey* type;
    bool operator==(const Key& o) const { return id == o.id && type->type == o.type->type; }
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const noexcept {
      return static_cast<std::size_t>(k.id.value) ^ (k.type->hash * 0x9e3779b97f4a7c15ULL);
    }
  };
  using Encoder = std::pair<std::string_view, std::string> (*)(const std::any&);
  struct Slot {
    std::any value;
    Encoder persist = nullptr;  // null for temporary records
  };
  struct RawKey {
    std::uint64_t id;
    std::string codec;
    auto operator<=>(const RawKey&) const = default;
  };

  template <Persistable T>
  static std::pair<std::string_view, std::string> encode_any(const std::any& v) {
    return {PersistCodec<T>::name, PersistCodec<T>::encode(std::any_cast<const T&>(v))};
  }
  template <Persistable T>
  std::optional<T> decode_raw(Id id) const {
    auto it = raw_.find(RawKey{id.value, std::string(PersistCodec<T>::name)});
    if (it == raw_.end()) return std::nullopt;
    return PersistCodec<T>::decode(it->second);
  }
  const Slot* find(const Key& key) const {
    auto it = slots_.find(key);
    return it == slots_.end() ? nullptr : &it->second;
  }

  std::unordered_map<Key, Slot, KeyHash> slots_;
  // Persisted records loaded from disk that no one has read with a type yet.
  std::map<RawKey, std::string> raw_;
};

}  // namespace gui_core
