#include "chat/rows/row_content.hpp"

namespace brivel::chat {

bool RowContent::operator==(const RowContent& other) const {
  if (value_.index() != other.value_.index()) return false;
  return std::visit(
      [&other](const auto& value) {
        using Case = std::decay_t<decltype(value)>;
        const auto& otherValue = std::get<Case>(other.value_);
        if constexpr (std::is_same_v<Case, Spacer> || std::is_same_v<Case, Unloaded>) {
          return value == otherValue;
        } else {
          return value == otherValue || *value == *otherValue;
        }
      },
      value_);
}

}  // namespace brivel::chat
