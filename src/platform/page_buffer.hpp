#pragma once

#include <cstddef>
#include <cstdint>

namespace brivel::platform {

/// A fixed number of bytes that, from kMappedFrom on, live in pages of their own outside the
/// allocator, so that destroying the buffer gives its memory back to the system at once. For
/// buffers of megabytes that live long beside other blocks (decoded images): from the heap,
/// the space a freed one leaves stays with the process as long as any block above it lives,
/// and the allocator then raises its threshold for mapping, so that later large blocks land in
/// the heap too. Smaller buffers come from the heap, where a page of their own would waste
/// more than they hold. Move-only; one owner, one thread at a time.
class PageBuffer {
 public:
  static constexpr std::size_t kMappedFrom = 64 * 1024;

  PageBuffer() noexcept = default;
  /// `size` bytes, all zero. Throws std::bad_alloc when the system has no room for them.
  explicit PageBuffer(std::size_t size);
  ~PageBuffer();
  PageBuffer(PageBuffer&& other) noexcept;
  PageBuffer& operator=(PageBuffer&& other) noexcept;
  PageBuffer(const PageBuffer&) = delete;
  PageBuffer& operator=(const PageBuffer&) = delete;

  [[nodiscard]] uint8_t* data() noexcept { return data_; }
  [[nodiscard]] const uint8_t* data() const noexcept { return data_; }
  [[nodiscard]] std::size_t size() const noexcept { return size_; }

 private:
  void release() noexcept;

  uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace brivel::platform
