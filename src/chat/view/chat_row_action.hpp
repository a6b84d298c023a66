#pragma once

#include <variant>

#include "chat/model/branch_id.hpp"
#include "chat/model/chat_activity_id.hpp"
#include "chat/model/chat_artifact.hpp"
#include "chat/model/chat_media.hpp"
#include "chat/model/chat_media_target.hpp"
#include "chat/model/message_id.hpp"
#include "chat/view/text_row_action.hpp"

namespace brivel::chat {

/// What a click or key on a transcript row asks of the session: a text row's action (a tool
/// card copies through it too), a switch to another branch at a fork, opening a tool card's
/// artifact, expanding or collapsing a tool card, or a media row's download (a retry, or the
/// first load the user asks for) or opening of its image.
struct ChatRowAction {
  struct SwitchBranch {
    BranchID branch;
    MessageID around;
    bool operator==(const SwitchBranch&) const = default;
  };
  struct OpenArtifact {
    ChatArtifact artifact;
    bool operator==(const OpenArtifact&) const = default;
  };
  struct ToggleToolExpansion {
    ChatActivityID activityID;
    bool operator==(const ToggleToolExpansion&) const = default;
  };

  struct RetryMedia {
    ChatMediaTarget target;
    bool operator==(const RetryMedia&) const = default;
  };
  struct OpenMedia {
    ChatMedia media;
    bool operator==(const OpenMedia&) const = default;
  };

  std::variant<TextRowAction, SwitchBranch, OpenArtifact, ToggleToolExpansion, RetryMedia,
               OpenMedia>
      value;
  bool operator==(const ChatRowAction&) const = default;
};

}  // namespace brivel::chat
