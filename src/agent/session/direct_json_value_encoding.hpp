#pragma once

#include <string>

#include "agent/messages/json_value.hpp"

namespace brivel::agent {

/// Appends the stored form of `value` to `out`, the bytes its JSON document gives, written
/// straight from the value: the arguments of every tool call are stored twice. Throws
/// JsonEncodingError for a non-finite number.
void appendJSONValueDirectly(std::string& out, const JSONValue& value);

}  // namespace brivel::agent
