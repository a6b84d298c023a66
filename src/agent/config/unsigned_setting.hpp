#pragma once

// Range-checked readers of the settings document's unsigned fields. Internal to the settings
// records' .cpp files: it brings in the JSON coding helpers.

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "platform/json_coding.hpp"

namespace brivel::agent {

/// A whole, non-negative number that fits T. The generic unsigned reader would let 256 pass
/// into an 8-bit field (and wrap it), so the width is checked here.
template <class T>
[[nodiscard]] T decodeUnsignedSetting(const Json& json) {
  const auto value = platform::decodeUInt64(json);
  if (value > std::numeric_limits<T>::max()) {
    throw platform::JsonDecodingError::dataCorrupted(
        fmt::format("Parsed JSON number <{}> does not fit in UInt{}.", json.dump(),
                    std::numeric_limits<T>::digits));
  }
  return static_cast<T>(value);
}

/// An optional unsigned member: missing and null both give std::nullopt.
template <class T>
[[nodiscard]] std::optional<T> optionalUnsignedSetting(const Json& object, std::string_view key) {
  const auto* member = platform::findMember(object, key);
  if (member == nullptr || member->is_null()) return std::nullopt;
  try {
    return decodeUnsignedSetting<T>(*member);
  } catch (const platform::JsonDecodingError& error) {
    throw error.within(key);
  }
}

}  // namespace brivel::agent
