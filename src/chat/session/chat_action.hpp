#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <variant>

#include "chat/model/branch_id.hpp"
#include "chat/model/chat_activity_id.hpp"
#include "chat/model/chat_artifact.hpp"
#include "chat/model/chat_media.hpp"
#include "chat/model/chat_media_target.hpp"
#include "chat/model/message_id.hpp"
#include "chat/rows/chat_row_id.hpp"

namespace brivel::chat {

/// What the user did to a transcript row, as plain values naming the thing acted on; the
/// session controller decides what it means.
struct ChatAction {
  struct OpenURL {
    std::string url;
    bool operator==(const OpenURL&) const = default;
  };
  struct OpenMedia {
    ChatMedia media;
    bool operator==(const OpenMedia&) const = default;
  };
  struct OpenArtifact {
    ChatArtifact artifact;
    bool operator==(const OpenArtifact&) const = default;
  };
  struct RetryMedia {
    ChatMediaTarget target;
    bool operator==(const RetryMedia&) const = default;
  };
  struct ToggleToolExpansion {
    ChatActivityID activityID;
    bool operator==(const ToggleToolExpansion&) const = default;
  };
  struct SwitchBranch {
    BranchID branch;
    MessageID around;  // empty when the control has no message
    bool operator==(const SwitchBranch&) const = default;
  };
  struct CopyText {
    ChatRowID itemID;
    std::string text;
    bool operator==(const CopyText&) const = default;
  };
  struct RevealSpoiler {
    ChatRowID itemID;
    int64_t rangeIndex = 0;
    bool operator==(const RevealSpoiler&) const = default;
  };
  struct Retry {
    MessageID messageID;
    bool operator==(const Retry&) const = default;
  };
  struct Edit {
    MessageID messageID;
    std::string newText;
    bool operator==(const Edit&) const = default;
  };

  std::variant<OpenURL, OpenMedia, OpenArtifact, RetryMedia, ToggleToolExpansion, SwitchBranch,
               CopyText, RevealSpoiler, Retry, Edit>
      value;
  bool operator==(const ChatAction&) const = default;
};

}  // namespace brivel::chat

/// The case number, then each payload field in order; equal actions hash alike.
template <>
struct std::hash<brivel::chat::ChatAction> {
  [[nodiscard]] std::size_t operator()(const brivel::chat::ChatAction& action) const;
};
