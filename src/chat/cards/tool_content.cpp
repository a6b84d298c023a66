/*
 * Decides whether two measured cards are equal, written out by hand because a defaulted comparison
 * would compare the artifact's pointer, not its value.
 */
#include "chat/cards/tool_content.hpp"

namespace brivel::chat {

bool ToolContent::operator==(const ToolContent& other) const {
  // A shared or twice absent artifact is equal by pointer alone, without reading its contents; one
  // absent on a single side is unequal and never dereferenced.
  const bool artifactsEqual =
      artifact == other.artifact || (artifact && other.artifact && *artifact == *other.artifact);
  return activityID == other.activityID && verb == other.verb && target == other.target &&
         statusText == other.statusText && statusKind == other.statusKind &&
         isExpanded == other.isExpanded && showsBodyRail == other.showsBodyRail &&
         headerVerbLayout == other.headerVerbLayout &&
         headerTargetLayout == other.headerTargetLayout &&
         headerStatusLayout == other.headerStatusLayout && body == other.body &&
         bodyDisplayHeight == other.bodyDisplayHeight && isBodyTruncated == other.isBodyTruncated &&
         fullOutputLayout == other.fullOutputLayout && collapseLayout == other.collapseLayout &&
         artifactsEqual && cardHeight == other.cardHeight;
}

}  // namespace brivel::chat
