#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "platform/json_fwd.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::agent {

// Coding of the raw text, kept out of line so that this header needs no full JSON library.
void encodeIdentifierText(Json& json, const std::string& rawValue);
[[nodiscard]] std::string decodeIdentifierText(const Json& json);

/// The shape shared by the engine's typed string identifiers (sessions, event-log entries,
/// turns, model calls, content blocks, tool calls, compaction runs). `Derived` names the kind,
/// so identifiers of two kinds never compare or convert into one another. The raw text is
/// stored as given and never parsed: producers give identifiers different forms.
template <class Derived>
struct Identifier {
  /// Any text, the empty text included; replacing it changes only this copy.
  std::string rawValue;

  Identifier() = default;
  explicit Identifier(std::string raw) : rawValue(std::move(raw)) {}

  /// Canonically equivalent raw texts are equal.
  friend bool operator==(const Derived& left, const Derived& right) {
    return platform::textEquals(left.rawValue, right.rawValue);
  }

  /// Written as the bare raw text.
  friend void to_json(Json& json, const Derived& identifier) {
    encodeIdentifierText(json, identifier.rawValue);
  }
  /// Accepts any JSON string; every other value, null included, fails.
  friend void from_json(const Json& json, Derived& identifier) {
    identifier.rawValue = decodeIdentifierText(json);
  }
};

/// Hash consistent with identifier equality, for unordered containers.
template <class Id>
struct IdentifierHash {
  [[nodiscard]] std::size_t operator()(const Id& identifier) const {
    return platform::textHash(identifier.rawValue);
  }
};

}  // namespace brivel::agent
