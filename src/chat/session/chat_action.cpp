/*
 * Hashes an action by feeding one hasher the index of its case and then the fields of that case's
 * payload. The fields hashed are the ones the payload's equality compares, which is what lets
 * actions serve as keys in unordered containers.
 */
#include "chat/session/chat_action.hpp"

#include <type_traits>

#include "chat/model/chat_hasher.hpp"

std::size_t std::hash<brivel::chat::ChatAction>::operator()(
    const brivel::chat::ChatAction& action) const {
  using Action = brivel::chat::ChatAction;
  brivel::chat::ChatHasher hasher;
  // Separates cases whose payloads look alike: a Retry feeds 8 and an Edit feeds 9 before the same
  // kind of message id. Reordering the variant therefore changes the hashes.
  hasher.combine(static_cast<int64_t>(action.value.index()));
  std::visit(
      [&hasher](const auto& payload) {
        using Case = std::decay_t<decltype(payload)>;
        if constexpr (std::is_same_v<Case, Action::OpenURL>) {
          hasher.combine(payload.url);
        } else if constexpr (std::is_same_v<Case, Action::OpenMedia>) {
          hasher.combine(payload.media);
        } else if constexpr (std::is_same_v<Case, Action::OpenArtifact>) {
          hasher.combine(payload.artifact);
        } else if constexpr (std::is_same_v<Case, Action::RetryMedia>) {
          hasher.combine(payload.target);
        } else if constexpr (std::is_same_v<Case, Action::ToggleToolExpansion>) {
          hasher.combine(payload.activityID);
        } else if constexpr (std::is_same_v<Case, Action::SwitchBranch>) {
          hasher.combine(payload.branch).combine(payload.around);
        } else if constexpr (std::is_same_v<Case, Action::CopyText>) {
          hasher.combine(payload.itemID).combine(payload.text);
        } else if constexpr (std::is_same_v<Case, Action::RevealSpoiler>) {
          hasher.combine(payload.itemID).combine(payload.rangeIndex);
        } else if constexpr (std::is_same_v<Case, Action::Retry>) {
          hasher.combine(payload.messageID);
        } else {
          // Stops the build when the variant gains a case without a branch above, instead of
          // treating its payload as an Edit.
          static_assert(std::is_same_v<Case, Action::Edit>);
          hasher.combine(payload.messageID).combine(payload.newText);
        }
      },
      action.value);
  return hasher.finish();
}
