#pragma once

#include <optional>
#include <string_view>

#include "agent/messages/json_value.hpp"

namespace brivel::agent {

/// Reads one JSON text into a JSONValue without building a JSON document first: the arguments
/// of every tool call go through here. Gives the value parsing the text and decoding it gives,
/// or nothing for text it leaves to that way (anything malformed, escaped or non-ASCII member
/// names, a repeated member, numbers beyond a 64-bit integer or a normal double, nesting
/// deeper than a tool's arguments do), which then gives the same value or the same failure
/// there. Pure.
[[nodiscard]] std::optional<JSONValue> readJSONValueDirectly(std::string_view text);

}  // namespace brivel::agent
