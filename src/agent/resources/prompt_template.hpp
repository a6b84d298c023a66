#pragma once

#include <optional>
#include <string>

#include "agent/messages/json_value.hpp"

namespace brivel::agent {

/// A reusable prompt kept as a markdown file in a prompts directory, found by its name and
/// expanded with arguments into a user prompt. A plain value.
struct PromptTemplate {
  /// The file name without its last extension; letter case kept.
  std::string name;
  /// A one-line summary: the front matter's description, or a cut of the body's first line.
  std::optional<std::string> description;
  /// The full path of the file.
  std::string path;
  /// The text after the front matter: what an expansion substitutes arguments into.
  std::string body;
  /// Every attribute of the front matter, as parsed.
  JSONValue attributes = JSONValue::Object{};

  bool operator==(const PromptTemplate&) const = default;
};

}  // namespace brivel::agent
