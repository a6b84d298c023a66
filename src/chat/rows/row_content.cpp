/*
 * Moves each large case into its own immutable heap value when a row's content is built, and
 * compares two contents by case first and value second.
 */
#include "chat/rows/row_content.hpp"

#include <memory>
#include <utility>

namespace brivel::chat {

RowContent::RowContent(TextContent value)
    : value_(std::make_shared<const TextContent>(std::move(value))) {}
RowContent::RowContent(MediaContent value)
    : value_(std::make_shared<const MediaContent>(std::move(value))) {}
RowContent::RowContent(ToolContent value)
    : value_(std::make_shared<const ToolContent>(std::move(value))) {}
RowContent::RowContent(DividerContent value)
    : value_(std::make_shared<const DividerContent>(std::move(value))) {}
RowContent::RowContent(HoleContent value)
    : value_(std::make_shared<const HoleContent>(std::move(value))) {}
RowContent::RowContent(BranchContent value)
    : value_(std::make_shared<const BranchContent>(std::move(value))) {}

bool RowContent::operator==(const RowContent& other) const {
  // Copies that share one pointer compare equal without a look at the value, which keeps comparing
  // unchanged rows cheap; a Spacer is compared by its height.
  return sharedCasesEqual(value_, other.value_);
}

}  // namespace brivel::chat
