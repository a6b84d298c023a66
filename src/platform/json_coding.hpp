#pragma once

// Strict readers and writers between JSON documents and the engine's value records.
// Include only from .cpp files: it brings in the whole of nlohmann/json.
//
// Rules every record follows through these helpers:
// - A missing member and a null member both give the absent value of an optional field.
// - Integers are signed 64-bit and must be whole; booleans and strings are never coerced.
// - Records write members in declaration order and leave absent optionals out.
// - Writing a non-finite number throws JsonEncodingError instead of writing null.
// - A reader that fails throws JsonDecodingError naming the path to the bad value.
//
// A record type T takes part by declaring, beside it,
//   void to_json(Json& json, const T& value);
//   void from_json(const Json& json, T& value);
// which find each other through argument-dependent lookup.

#include <cstddef>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/json_decoding_error.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::platform {

/// The deepest nesting of arrays and objects a document read from outside may have. Copying,
/// comparing, writing and converting a document recurse once per level, so a document nested
/// without bound (a 200 KB line of brackets) would overflow the stack; no real document of the
/// engine comes near this.
inline constexpr std::size_t kMaxJsonDepth = 512;

/// Whether the arrays and objects of `text` nest at most kMaxJsonDepth deep. Only brackets
/// outside strings count, so this costs one pass over the bytes and builds nothing; for text
/// that is not JSON the answer says nothing about its validity.
[[nodiscard]] bool isWithinJsonDepthLimit(std::string_view text);
/// Throws the dataCorrupted error of a document nested deeper than kMaxJsonDepth unless
/// isWithinJsonDepthLimit(text); for readers that parse with the library themselves.
void requireJsonDepthWithinLimit(std::string_view text);

/// Parses a whole document; malformed text, a number beyond the range of a double, or nesting
/// deeper than kMaxJsonDepth is a dataCorrupted error.
[[nodiscard]] Json parseJson(std::string_view text);
/// parseJson for text from a model vendor's stream, where a \u escape of a lone surrogate
/// stands for U+FFFD instead of failing the document (see replacingLoneSurrogateEscapes).
/// Stored records keep to parseJson: their readers rely on its strictness.
[[nodiscard]] Json parseJsonReplacingLoneSurrogates(std::string_view text);
/// Writes a document compactly, without spaces; invalid UTF-8 in a text becomes U+FFFD.
[[nodiscard]] std::string dumpJson(const Json& json);

[[nodiscard]] std::string decodeString(const Json& json);
/// The text of a JSON string without copying it: valid as long as `json` is, so that a large
/// text (an image's base64) can be decoded straight from the parsed document.
[[nodiscard]] std::string_view decodeStringView(const Json& json);
[[nodiscard]] int64_t decodeInt64(const Json& json);
[[nodiscard]] uint64_t decodeUInt64(const Json& json);
[[nodiscard]] double decodeDouble(const Json& json);
[[nodiscard]] bool decodeBool(const Json& json);
/// Fails with typeMismatch unless `json` is an object.
void requireObject(const Json& json, std::string_view typeName = "a dictionary");

[[nodiscard]] Json encodeDouble(double value);
/// Appends `value` as dumpJson writes it ("3.0", "1e-07"), for writers that build a document
/// as text; a non-finite value throws JsonEncodingError, as encodeDouble does.
void appendJsonNumber(std::string& out, double value);
/// A single-precision number in its shortest decimal form, so 0.7f is written as 0.7 and not
/// as the 0.699999988079071 of its widened binary value; reading the text back narrows to the
/// same float. A non-finite value throws JsonEncodingError.
[[nodiscard]] Json encodeFloat(float value);

/// Throws the error of an enumeration text that names no case.
[[noreturn]] void throwUnknownCase(std::string_view typeName, std::string_view text);

namespace detail {

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};
template <class T>
struct IsStringMap : std::false_type {};
template <class T>
struct IsStringMap<std::map<std::string, T>> : std::true_type {};

}  // namespace detail

template <class T>
[[nodiscard]] T decode(const Json& json);

template <class T>
[[nodiscard]] Json encode(const T& value) {
  if constexpr (std::is_same_v<T, double>) {
    return encodeDouble(value);
  } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool> ||
                       std::is_same_v<T, int64_t> || std::is_same_v<T, uint64_t>) {
    return Json(value);
  } else if constexpr (detail::IsVector<T>::value) {
    auto array = Json::array();
    for (const auto& element : value) array.push_back(encode(element));
    return array;
  } else if constexpr (detail::IsStringMap<T>::value) {
    auto object = Json::object();
    for (const auto& [key, element] : value) object[key] = encode(element);
    return object;
  } else {
    Json json;
    to_json(json, value);
    return json;
  }
}

template <class T>
T decode(const Json& json) {
  if constexpr (std::is_same_v<T, std::string>) {
    return decodeString(json);
  } else if constexpr (std::is_same_v<T, std::string_view>) {
    return decodeStringView(json);
  } else if constexpr (std::is_same_v<T, int64_t>) {
    return decodeInt64(json);
  } else if constexpr (std::is_same_v<T, uint64_t>) {
    return decodeUInt64(json);
  } else if constexpr (std::is_same_v<T, double>) {
    return decodeDouble(json);
  } else if constexpr (std::is_same_v<T, bool>) {
    return decodeBool(json);
  } else if constexpr (detail::IsVector<T>::value) {
    if (!json.is_array()) {
      throw JsonDecodingError::typeMismatch("Expected to decode Array but found another value.");
    }
    T result;
    result.reserve(json.size());
    for (std::size_t index = 0; index < json.size(); ++index) {
      try {
        result.push_back(decode<typename T::value_type>(json[index]));
      } catch (const JsonDecodingError& error) {
        throw error.within("[" + std::to_string(index) + "]");
      }
    }
    return result;
  } else if constexpr (detail::IsStringMap<T>::value) {
    requireObject(json);
    T result;
    for (const auto& [key, element] : json.items()) {
      try {
        result.emplace(key, decode<typename T::mapped_type>(element));
      } catch (const JsonDecodingError& error) {
        throw error.within(key);
      }
    }
    return result;
  } else {
    T value;
    from_json(json, value);
    return value;
  }
}

/// The member `key` of `object`, null when missing (the reader treats both alike).
[[nodiscard]] const Json* findMember(const Json& object, std::string_view key);

/// A required member: missing is keyNotFound, null is valueNotFound.
template <class T>
[[nodiscard]] T required(const Json& object, std::string_view key) {
  const auto* member = findMember(object, key);
  if (member == nullptr) throw JsonDecodingError::keyNotFound(key);
  if (member->is_null()) {
    throw JsonDecodingError::valueNotFound("Expected a value but found null instead.")
        .within(key);
  }
  try {
    return decode<T>(*member);
  } catch (const JsonDecodingError& error) {
    throw error.within(key);
  }
}

/// A required member whose value may be JSON null, for types such as JSONValue in which null
/// is a value of its own: only a missing member fails (keyNotFound).
template <class T>
[[nodiscard]] T requiredAllowingNull(const Json& object, std::string_view key) {
  const auto* member = findMember(object, key);
  if (member == nullptr) throw JsonDecodingError::keyNotFound(key);
  try {
    return decode<T>(*member);
  } catch (const JsonDecodingError& error) {
    throw error.within(key);
  }
}

/// An optional member: missing and null both give std::nullopt.
template <class T>
[[nodiscard]] std::optional<T> optional(const Json& object, std::string_view key) {
  const auto* member = findMember(object, key);
  if (member == nullptr || member->is_null()) return std::nullopt;
  try {
    return decode<T>(*member);
  } catch (const JsonDecodingError& error) {
    throw error.within(key);
  }
}

/// A member with a default: missing and null both give `fallback`.
template <class T>
[[nodiscard]] T valueOr(const Json& object, std::string_view key, T fallback) {
  auto value = optional<T>(object, key);
  return value ? std::move(*value) : std::move(fallback);
}

/// Writes `key` in declaration order; the caller writes members in the order of its fields.
template <class T>
void set(Json& object, std::string_view key, const T& value) {
  object[std::string(key)] = encode(value);
}

/// Writes `key` only when the value is present: absent optionals are left out, never null.
template <class T>
void setIfPresent(Json& object, std::string_view key, const std::optional<T>& value) {
  if (value) set(object, key, *value);
}

/// The one case member of a case-keyed enumeration object: `{"caseName": {payload}}`.
struct CaseKeyedMember {
  std::string_view name;
  const Json& payload;
};

/// Finds the single member of `json` named in `caseNames` and checks that its value is an
/// object. Members that are no case name are ignored; none or several is a typeMismatch
/// error with the description "Invalid number of keys found, expected one.".
[[nodiscard]] CaseKeyedMember decodeCaseKeyed(const Json& json,
                                              std::span<const std::string_view> caseNames);

/// `{"caseName": payload}`; a case without payload writes `{}`.
[[nodiscard]] Json encodeCaseKeyed(std::string_view caseName, Json payload);
[[nodiscard]] Json encodeCaseKeyed(std::string_view caseName);

/// The unlabelled payload of a case-keyed case, stored under "_0".
template <class T>
[[nodiscard]] T requiredPayload(const CaseKeyedMember& member) {
  try {
    return required<T>(member.payload, "_0");
  } catch (const JsonDecodingError& error) {
    throw error.within(member.name);
  }
}

template <class T>
[[nodiscard]] Json encodePayload(std::string_view caseName, const T& value) {
  auto payload = Json::object();
  set(payload, "_0", value);
  return encodeCaseKeyed(caseName, std::move(payload));
}

}  // namespace brivel::platform
