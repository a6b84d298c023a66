#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string_view>

namespace brivel::agent {

/// A text that only ever grows at its end, whose copies share its bytes: copying is O(1) and a
/// copy never changes when the original grows. Appending is amortised O(1) per byte.
///
/// The bytes live in a heap buffer that is never written below a length any copy has seen;
/// an append writes in place when this copy owns the buffer's end and it fits, otherwise it
/// moves to a fresh buffer of twice the size (old copies keep the old buffer alive). So one
/// thread may append while other threads read earlier copies. A single value is not itself
/// synchronised: one thread appends to it at a time.
class GrowingText {
 public:
  GrowingText() = default;
  explicit GrowingText(std::string_view initial) { append(initial); }

  void append(std::string_view piece);

  [[nodiscard]] std::string_view view() const noexcept {
    return storage_ ? std::string_view(storage_->bytes.get(), length_) : std::string_view();
  }
  [[nodiscard]] std::size_t size() const noexcept { return length_; }
  [[nodiscard]] bool empty() const noexcept { return length_ == 0; }
  /// The bytes reserved in the current buffer; for tests of the growth policy.
  [[nodiscard]] std::size_t capacity() const noexcept {
    return storage_ ? storage_->capacity : 0;
  }

 private:
  struct Storage {
    explicit Storage(std::size_t size)
        : bytes(std::make_unique_for_overwrite<char[]>(size)), capacity(size) {}
    std::unique_ptr<char[]> bytes;
    const std::size_t capacity;
    // The end of the bytes some copy has claimed. A copy may write in place only by moving
    // this from its own length, so two copies that grow apart never write the same bytes.
    std::atomic<std::size_t> claimed{0};
  };

  std::shared_ptr<Storage> storage_;
  std::size_t length_ = 0;
};

}  // namespace brivel::agent
