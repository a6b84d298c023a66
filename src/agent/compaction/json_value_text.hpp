#pragma once

#include <string>

#include "agent/messages/json_value.hpp"

namespace brivel::agent {

/// A compact one-line rendering of a value for summary transcripts: JSON-like, with object
/// members sorted by key and nothing escaped (quotes and line breaks inside strings stay).
[[nodiscard]] std::string jsonValueToString(const JSONValue& value);

/// The shortest decimal text that reads back as `value`; a whole value keeps one fractional
/// digit ("2.0").
[[nodiscard]] std::string shortestNumberText(double value);

}  // namespace brivel::agent
