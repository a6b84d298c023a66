#include "platform/json_coding.hpp"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>

#include "platform/json_string_escape.hpp"

namespace brivel::platform {
namespace {

std::string_view typeNameOf(const Json& json) {
  switch (json.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "a boolean";
    case Json::value_t::string:
      return "a string";
    case Json::value_t::array:
      return "an array";
    case Json::value_t::object:
      return "a dictionary";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return "a number";
    case Json::value_t::binary:
    case Json::value_t::discarded:
      break;
  }
  return "an unsupported value";
}

[[noreturn]] void throwTypeMismatch(std::string_view expected, const Json& found) {
  if (found.is_null()) {
    throw JsonDecodingError::valueNotFound(
        fmt::format("Expected {} value but found null instead.", expected));
  }
  throw JsonDecodingError::typeMismatch(
      fmt::format("Expected to decode {} but found {} instead.", expected, typeNameOf(found)));
}

constexpr auto kMaxInt64AsDouble = 9223372036854775808.0;  // 2^63, the first value out of range

}  // namespace

bool isWithinJsonDepthLimit(std::string_view text) {
  std::size_t depth = 0;
  bool isInString = false;
  for (std::size_t index = 0; index < text.size(); ++index) {
    const char character = text[index];
    if (isInString) {
      // Strings are most of a long document (a pasted file): found whole to their next quote,
      // which ends the string unless an odd run of backslashes escapes it.
      const auto quote = text.find('"', index);
      if (quote == std::string_view::npos) return true;
      std::size_t backslashes = 0;
      for (auto at = quote; at > index && text[at - 1] == '\\'; --at) ++backslashes;
      isInString = backslashes % 2 != 0;
      index = quote;
      continue;
    }
    switch (character) {
      case '"':
        isInString = true;
        break;
      case '[':
      case '{':
        if (++depth > kMaxJsonDepth) return false;
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return true;
}

void requireJsonDepthWithinLimit(std::string_view text) {
  if (isWithinJsonDepthLimit(text)) return;
  throw JsonDecodingError::dataCorrupted(
      fmt::format("The given data nests deeper than {} levels.", kMaxJsonDepth));
}

Json parseJson(std::string_view text) {
  // Checked before the tree is built: the parser itself keeps its levels on the heap, but
  // everything done with the tree afterwards recurses.
  requireJsonDepthWithinLimit(text);
  try {
    return Json::parse(text);
  } catch (const Json::out_of_range&) {
    // The only range error the parser raises is a number beyond what a double holds: well
    // formed JSON, but a value the engine has no form for.
    throw JsonDecodingError::dataCorrupted("Unrecognised JSON value");
  } catch (const Json::exception&) {
    throw JsonDecodingError::dataCorrupted("The given data was not valid JSON.");
  }
}

Json parseJsonReplacingLoneSurrogates(std::string_view text) {
  if (auto replaced = replacingLoneSurrogateEscapes(text)) return parseJson(*replaced);
  return parseJson(text);
}

std::string dumpJson(const Json& json) {
  // Text from outside (model output, tool output, file names) may hold invalid UTF-8; it is
  // written with U+FFFD in place of each bad sequence rather than failing the whole document.
  return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string decodeString(const Json& json) { return std::string(decodeStringView(json)); }

std::string_view decodeStringView(const Json& json) {
  if (!json.is_string()) throwTypeMismatch("String", json);
  return json.get_ref<const std::string&>();
}

int64_t decodeInt64(const Json& json) {
  if (json.is_number_integer() && !json.is_number_unsigned()) {
    return json.get<int64_t>();
  }
  if (json.is_number_unsigned()) {
    const auto value = json.get<uint64_t>();
    if (value <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      return static_cast<int64_t>(value);
    }
    throw JsonDecodingError::dataCorrupted(
        fmt::format("Parsed JSON number <{}> does not fit in Int64.", value));
  }
  if (json.is_number_float()) {
    // A whole number written with a fraction ("3.0") is still that integer; a fractional one
    // is not an integer at all, while a whole one beyond the range is a corrupt value.
    const auto value = json.get<double>();
    if (std::trunc(value) != value) {
      throw JsonDecodingError::typeMismatch(
          fmt::format("Expected to decode Int64 but found the fractional number {}.", json.dump()));
    }
    if (value >= -kMaxInt64AsDouble && value < kMaxInt64AsDouble) {
      return static_cast<int64_t>(value);
    }
    throw JsonDecodingError::dataCorrupted(
        fmt::format("Parsed JSON number <{}> does not fit in Int64.", json.dump()));
  }
  throwTypeMismatch("Int64", json);
}

uint64_t decodeUInt64(const Json& json) {
  if (json.is_number_unsigned()) return json.get<uint64_t>();
  if (json.is_number_integer() || json.is_number_float()) {
    const auto value = json.get<double>();
    if (std::trunc(value) != value) {
      throw JsonDecodingError::typeMismatch(
          fmt::format("Expected to decode UInt64 but found the fractional number {}.", json.dump()));
    }
    if (value >= 0 && value < 2 * kMaxInt64AsDouble) return static_cast<uint64_t>(value);
    throw JsonDecodingError::dataCorrupted(
        fmt::format("Parsed JSON number <{}> does not fit in UInt64.", json.dump()));
  }
  throwTypeMismatch("UInt64", json);
}

double decodeDouble(const Json& json) {
  if (!json.is_number()) throwTypeMismatch("Double", json);
  return json.get<double>();
}

bool decodeBool(const Json& json) {
  if (!json.is_boolean()) throwTypeMismatch("Bool", json);
  return json.get<bool>();
}

void requireObject(const Json& json, std::string_view typeName) {
  if (!json.is_object()) throwTypeMismatch(typeName, json);
}

Json encodeDouble(double value) {
  if (!std::isfinite(value)) {
    throw JsonEncodingError(fmt::format("Unable to encode {} directly in JSON.", value));
  }
  return Json(value);
}

void appendJsonNumber(std::string& out, double value) {
  if (!std::isfinite(value)) {
    throw JsonEncodingError(fmt::format("Unable to encode {} directly in JSON.", value));
  }
  // The digits a dump writes, without the document and the serializer (and its locale look-up)
  // that a dump of each number would build.
  std::array<char, 64> digits{};
  const auto* end = nlohmann::detail::to_chars(digits.data(), digits.data() + digits.size(), value);
  out.append(digits.data(), static_cast<std::size_t>(end - digits.data()));
}

Json encodeFloat(float value) {
  if (!std::isfinite(value)) {
    throw JsonEncodingError(fmt::format("Unable to encode {} directly in JSON.", value));
  }
  char buffer[32];
  const auto written = std::to_chars(std::begin(buffer), std::end(buffer), value);
  double shortest = 0;
  std::from_chars(std::begin(buffer), written.ptr, shortest);
  return encodeDouble(shortest);
}

void throwUnknownCase(std::string_view typeName, std::string_view text) {
  throw JsonDecodingError::dataCorrupted(
      fmt::format("Cannot initialize {} from invalid String value {}", typeName, text));
}

const Json* findMember(const Json& object, std::string_view key) {
  if (!object.is_object()) throwTypeMismatch("a dictionary", object);
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

CaseKeyedMember decodeCaseKeyed(const Json& json, std::span<const std::string_view> caseNames) {
  requireObject(json);
  const Json* payload = nullptr;
  std::string_view name;
  for (const auto& [key, value] : json.items()) {
    for (const auto caseName : caseNames) {
      if (key != caseName) continue;
      if (payload != nullptr) {
        throw JsonDecodingError::typeMismatch("Invalid number of keys found, expected one.");
      }
      payload = &value;
      name = caseName;
    }
  }
  if (payload == nullptr) {
    throw JsonDecodingError::typeMismatch("Invalid number of keys found, expected one.");
  }
  try {
    requireObject(*payload);
  } catch (const JsonDecodingError& error) {
    throw error.within(name);
  }
  return {name, *payload};
}

Json encodeCaseKeyed(std::string_view caseName, Json payload) {
  auto json = Json::object();
  json[std::string(caseName)] = std::move(payload);
  return json;
}

Json encodeCaseKeyed(std::string_view caseName) {
  return encodeCaseKeyed(caseName, Json::object());
}

}  // namespace brivel::platform
