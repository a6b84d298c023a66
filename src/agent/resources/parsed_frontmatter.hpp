#pragma once

#include <string>
#include <string_view>

#include "agent/messages/json_value.hpp"

namespace brivel::agent {

/// The attribute block that may open a skill or template file, and the text after it.
/// A plain value.
struct ParsedFrontmatter {
  /// Always an object: names to truth values, strings or arrays of strings.
  JSONValue attributes = JSONValue::Object{};
  /// The text after the block (all of it without one), with line feeds as line ends.
  std::string body;

  bool operator==(const ParsedFrontmatter&) const = default;
};

/// Reads a block between two lines of exactly "---": one "key: value" per line, values "[a, b]"
/// as lists, "true"/"false" in any case as truth values, anything else as the trimmed string.
/// Understands nothing more of YAML; lines that do not fit are ignored. Never fails. Pure.
[[nodiscard]] ParsedFrontmatter parseFrontmatter(std::string_view text);

}  // namespace brivel::agent
