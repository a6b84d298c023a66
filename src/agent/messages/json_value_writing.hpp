#pragma once

#include <string>

#include "agent/messages/json_value.hpp"
#include "platform/json_string_writer.hpp"

namespace brivel::agent {

/// Appends `value` to `out` as its JSON document dumps it, written straight from the value: the
/// members of an object in the byte order of their keys, a double in the document's own form
/// ("3.0", "1e-07"), "/" as `solidus` says (stored records escape it, request bodies do not).
/// Tool-call arguments are written so on every step, into stored lines and requests alike.
/// Throws JsonEncodingError for a non-finite number, as the document does.
void appendJSONValue(std::string& out, const JSONValue& value, platform::JsonSolidus solidus);

}  // namespace brivel::agent
