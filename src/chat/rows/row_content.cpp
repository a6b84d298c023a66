#include "chat/rows/row_content.hpp"

namespace brivel::chat {

bool RowContent::operator==(const RowContent& other) const {
  return sharedCasesEqual(value_, other.value_);
}

}  // namespace brivel::chat
