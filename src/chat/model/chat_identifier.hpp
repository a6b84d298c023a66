#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/json_fwd.hpp"

namespace brivel::chat {

// Coding of the raw text as {"raw": text}, kept out of line so that this header needs no full
// JSON library.
void encodeChatIdentifier(Json& json, const std::string& raw);
[[nodiscard]] std::string decodeChatIdentifier(const Json& json);

/// The shape shared by the transcript's string identifiers. `Derived` names the kind, so an
/// identifier of one kind never compares with or converts into another. The text is stored
/// as given and compared byte for byte: the transcript forms its texts from fixed prefixes and
/// the engine's identifiers, never from changing content. An immutable value.
template <class Derived>
class ChatIdentifier {
 public:
  ChatIdentifier() = default;
  /// Any text, the empty text included, unchanged.
  explicit ChatIdentifier(std::string raw) : raw_(std::move(raw)) {}

  [[nodiscard]] const std::string& raw() const noexcept { return raw_; }

  friend bool operator==(const Derived& left, const Derived& right) {
    return left.raw() == right.raw();
  }
  /// Written as an object with the one member "raw", never as a bare string.
  friend void to_json(Json& json, const Derived& identifier) {
    encodeChatIdentifier(json, identifier.raw());
  }
  /// Needs a member "raw" holding a string; other members are ignored.
  friend void from_json(const Json& json, Derived& identifier) {
    identifier.raw_ = decodeChatIdentifier(json);
  }

 private:
  std::string raw_;
};

/// Hash of the raw text alone, consistent with equality.
template <class Id>
struct ChatIdentifierHash {
  [[nodiscard]] std::size_t operator()(const Id& identifier) const noexcept {
    return std::hash<std::string_view>{}(identifier.raw());
  }
};

}  // namespace brivel::chat
