#pragma once

#include <variant>

#include "chat/model/branch_id.hpp"
#include "chat/model/message_id.hpp"
#include "chat/view/text_row_action.hpp"

namespace brivel::chat {

/// What a click or key on a transcript row asks of the session: a text row's action, or a switch
/// to another branch at a fork.
struct ChatRowAction {
  struct SwitchBranch {
    BranchID branch;
    MessageID around;
    bool operator==(const SwitchBranch&) const = default;
  };

  std::variant<TextRowAction, SwitchBranch> value;
  bool operator==(const ChatRowAction&) const = default;
};

}  // namespace brivel::chat
