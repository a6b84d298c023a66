#pragma once

#include <optional>
#include <string>

#include "agent/messages/json_value.hpp"

namespace brivel::agent {

/// A skill found on disk: a directory holding a SKILL.md whose front matter describes it. The
/// system prompt lists it for the model, and a skill command expands its body into a prompt.
/// A plain value; never written to disk.
struct Skill {
  /// The name of the skill's directory; always a valid skill name.
  std::string name;
  /// The front matter's "description"; every loaded skill has one.
  std::optional<std::string> description;
  /// The full path of the SKILL.md file.
  std::string path;
  /// The file's text after the front matter.
  std::string body;
  /// Every attribute of the front matter, as parsed.
  JSONValue attributes = JSONValue::Object{};
  /// The "disable-model-invocation" attribute when it is a truth value. True keeps the skill
  /// out of the system prompt's list; it can still be expanded by name.
  std::optional<bool> disableModelInvocation;

  bool operator==(const Skill&) const = default;
};

}  // namespace brivel::agent
