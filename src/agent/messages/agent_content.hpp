#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "agent/messages/agent_media.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

class ContentBlock;

/// One item of the content of a prompt, a mailbox delivery, a completed reply block or a tool
/// result: a text, or a media item of one of four kinds. A plain value; copies are independent.
class AgentContent {
 public:
  enum class Kind { text, image, file, audio, video };

  static AgentContent text(std::string text);
  static AgentContent image(AgentMedia media);
  static AgentContent file(AgentMedia media);
  static AgentContent audio(AgentMedia media);
  static AgentContent video(AgentMedia media);
  /// The media item of `kind`; `kind` must not be `text`.
  static AgentContent media(Kind kind, AgentMedia media);

  /// An empty text item; exists so that readers can fill a value in place.
  AgentContent() = default;

  [[nodiscard]] Kind kind() const noexcept { return kind_; }
  /// The text when this is a text item, else null.
  [[nodiscard]] const std::string* textIf() const noexcept;
  /// The media when this is a media item, else null.
  [[nodiscard]] const AgentMedia* mediaIf() const noexcept;

  /// The item of the same kind as `block`; none for a block of an unrecognised type. A URL
  /// is taken in preference to inline data, and a file keeps its name. Inline data that is not
  /// valid base64 is kept, unchanged, as a "data:" URL so the item never silently vanishes; a
  /// media block with neither data nor URL gives an empty inline buffer.
  [[nodiscard]] static std::optional<AgentContent> fromContentBlock(const ContentBlock& block);
  /// The content block of the same kind, for a model call: bytes travel as base64 text, a URL
  /// stays a URL, and a file keeps its name (other media blocks have no place for one).
  [[nodiscard]] ContentBlock toContentBlock() const;

  /// Same case and equal payload: an image and a file with equal media differ.
  friend bool operator==(const AgentContent& left, const AgentContent& right);

 private:
  AgentContent(Kind kind, std::variant<std::string, AgentMedia> payload)
      : kind_(kind), payload_(std::move(payload)) {}

  Kind kind_ = Kind::text;
  std::variant<std::string, AgentMedia> payload_;
};

void to_json(Json& json, const AgentContent& content);
void from_json(const Json& json, AgentContent& content);

}  // namespace brivel::agent
