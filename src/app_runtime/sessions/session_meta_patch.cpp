/*
 * Copies the fields present in a patch over stored session metadata, leaving the others untouched.
 */
#include "app_runtime/sessions/session_meta_patch.hpp"

namespace brivel::runtime {

void SessionMetaPatch::applyTo(agent::SessionMetadata& metadata) const {
  if (title) metadata.name = *title;
  // Three outcomes: no patch keeps the stored summary, a value replaces it even when empty, and
  // clear removes it.
  if (summary) {
    metadata.summary = summary->kind == SummaryPatch::Kind::value
                           ? std::optional<std::string>(summary->text)
                           : std::nullopt;
  }
  if (tags) metadata.tags = *tags;
  if (pinned) metadata.pinned = *pinned;
  if (starred) metadata.starred = *starred;
  if (archived) metadata.archived = *archived;
  if (deleted) metadata.deleted = *deleted;
}

}  // namespace brivel::runtime
