#include "chat/model/shared_text.hpp"

#include <algorithm>
#include <atomic>
#include <ostream>
#include <utility>

namespace brivel::chat {

struct SharedText::Buffer {
  explicit Buffer(std::size_t byteCapacity)
      : bytes(std::make_unique_for_overwrite<char[]>(byteCapacity)), capacity(byteCapacity) {}

  std::unique_ptr<char[]> bytes;
  std::size_t capacity;
  // The length of the longest text written into the buffer; only a text of that length may
  // write after it. An append claims its bytes here before writing them, so two appends never
  // write one place and no text's bytes change under a reader.
  std::atomic<std::size_t> used{0};
};

SharedText::SharedText(std::string_view text, std::string_view piece) {
  const auto size = text.size() + piece.size();
  if (size == 0) return;
  // A text built whole is mostly never appended to (a finished part); one that is appended to
  // takes room for as much again, so a text growing by pieces is copied O(log n) times.
  const auto capacity = piece.empty() ? size : 2 * size;
  auto buffer = std::make_shared<Buffer>(capacity);
  std::copy(text.begin(), text.end(), buffer->bytes.get());
  std::copy(piece.begin(), piece.end(), buffer->bytes.get() + text.size());
  buffer->used.store(size, std::memory_order_relaxed);
  const char* data = buffer->bytes.get();
  *this = SharedText(std::move(buffer), data, size);
}

SharedText::SharedText(std::shared_ptr<Buffer> buffer, const char* data, std::size_t size)
    : buffer_(std::move(buffer)), data_(data), size_(size) {}

SharedText SharedText::appending(std::string_view piece) const {
  if (piece.empty()) return *this;
  if (buffer_) {
    // A text that starts inside the buffer (a substring) writes after its own end too.
    const auto end = static_cast<std::size_t>(data_ - buffer_->bytes.get()) + size_;
    if (end + piece.size() <= buffer_->capacity) {
      auto expected = end;
      if (buffer_->used.compare_exchange_strong(expected, end + piece.size(),
                                                std::memory_order_acq_rel)) {
        std::copy(piece.begin(), piece.end(), buffer_->bytes.get() + end);
        return SharedText(buffer_, data_, size_ + piece.size());
      }
    }
  }
  return SharedText(view(), piece);
}

SharedText SharedText::substr(std::size_t offset, std::size_t length) const {
  offset = std::min(offset, size_);
  length = std::min(length, size_ - offset);
  if (length == 0) return {};
  return SharedText(buffer_, data_ + offset, length);
}

bool operator==(const SharedText& left, const SharedText& right) noexcept {
  if (left.size_ != right.size_) return false;
  return left.data_ == right.data_ || left.view() == right.view();
}

std::ostream& operator<<(std::ostream& stream, const SharedText& text) {
  return stream << text.view();
}

}  // namespace brivel::chat
