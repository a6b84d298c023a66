#include "chat/rows/chat_row_id.hpp"

#include <algorithm>
#include <utility>

namespace brivel::chat {

ChatRowID::ChatRowID(std::string_view raw) : size_(raw.size()) {
  if (raw.empty()) return;
  // One block holds the count and the bytes.
  auto bytes = std::make_shared_for_overwrite<char[]>(raw.size());
  std::copy(raw.begin(), raw.end(), bytes.get());
  bytes_ = std::move(bytes);
}

}  // namespace brivel::chat
