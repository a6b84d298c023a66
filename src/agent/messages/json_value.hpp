#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// An arbitrary JSON value: tool arguments and schemas, tool details, diagnostics, provider
/// payloads and the raw form of unrecognised content blocks. A plain value, written and read
/// as the JSON it stands for, with no tag or wrapper.
class JSONValue {
 public:
  using Array = std::vector<JSONValue>;
  /// Members keep no order and each key is held once.
  using Object = std::map<std::string, JSONValue>;
  struct Null {
    bool operator==(const Null&) const = default;
  };
  using Storage = std::variant<bool, int64_t, double, std::string, Array, Object, Null>;

  /// The deepest nesting of arrays and objects a value read from JSON may have. Copying,
  /// comparing, writing and destroying a value recurse once per level. Half the limit of a
  /// whole document, so a stored document that wraps a value in its own records stays within
  /// the document limit and reads back.
  static constexpr std::size_t kMaxDepth = 256;

  JSONValue() : storage_(Null{}) {}
  JSONValue(std::nullptr_t) : storage_(Null{}) {}  // NOLINT(google-explicit-constructor)
  JSONValue(bool value) : storage_(value) {}       // NOLINT(google-explicit-constructor)
  JSONValue(int64_t value) : storage_(value) {}    // NOLINT(google-explicit-constructor)
  JSONValue(int value) : storage_(int64_t{value}) {}  // NOLINT(google-explicit-constructor)
  JSONValue(double value) : storage_(value) {}     // NOLINT(google-explicit-constructor)
  JSONValue(std::string value) : storage_(std::move(value)) {}  // NOLINT
  JSONValue(const char* value) : storage_(std::string(value)) {}  // NOLINT
  JSONValue(Array value) : storage_(std::move(value)) {}          // NOLINT
  JSONValue(Object value) : storage_(std::move(value)) {}         // NOLINT

  /// An object from key-value pairs; a repeated key keeps its first value.
  static JSONValue object(std::initializer_list<std::pair<const std::string, JSONValue>> members) {
    return JSONValue(Object(members));
  }
  static JSONValue array(std::initializer_list<JSONValue> elements) {
    return JSONValue(Array(elements));
  }

  [[nodiscard]] bool isNull() const { return std::holds_alternative<Null>(storage_); }
  [[nodiscard]] const Storage& storage() const { return storage_; }

  /// The payload when the value is of case T, else null.
  template <class T>
  [[nodiscard]] const T* getIf() const {
    return std::get_if<T>(&storage_);
  }

  /// Same case and equal payload: `int` 1 never equals `double` 1.0, NaN equals nothing,
  /// strings compare by canonical equivalence, objects ignore member order.
  friend bool operator==(const JSONValue& left, const JSONValue& right);

 private:
  Storage storage_;
};

void to_json(Json& json, const JSONValue& value);
/// Numbers that fit a signed 64-bit integer become `int`, other numbers `double`. Nesting deeper
/// than JSONValue::kMaxDepth is a dataCorrupted error.
void from_json(const Json& json, JSONValue& value);

}  // namespace brivel::agent
