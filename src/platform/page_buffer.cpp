/*
 * Owns a zeroed block taken from the heap or mapped from the system, depending on its size. The
 * size alone records which, so pointer and size must move and reset together.
 */
#include "platform/page_buffer.hpp"

#include <sys/mman.h>

#include <new>
#include <utility>

namespace brivel::platform {

PageBuffer::PageBuffer(std::size_t size) : size_(size) {
  if (size == 0) return;
  if (size < kMappedFrom) {
    // The empty parentheses zero the array; anonymous mappings already start zeroed.
    data_ = new uint8_t[size]();
    return;
  }
  int flags = MAP_PRIVATE | MAP_ANONYMOUS;
#ifdef MAP_POPULATE
  // The buffer is filled right away: one call maps every page, not a fault per page.
  flags |= MAP_POPULATE;
#endif
  void* pages = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, flags, -1, 0);
  if (pages == MAP_FAILED) throw std::bad_alloc();
  data_ = static_cast<uint8_t*>(pages);
}

PageBuffer::~PageBuffer() { release(); }

PageBuffer::PageBuffer(PageBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

PageBuffer& PageBuffer::operator=(PageBuffer&& other) noexcept {
  if (this == &other) return *this;
  release();
  data_ = std::exchange(other.data_, nullptr);
  size_ = std::exchange(other.size_, 0);
  return *this;
}

void PageBuffer::release() noexcept {
  if (data_ == nullptr) return;
  // Must mirror the constructor's test: 65535 bytes came from new[], 65536 from mmap.
  if (size_ < kMappedFrom) {
    delete[] data_;
  } else {
    ::munmap(data_, size_);
  }
  data_ = nullptr;
  size_ = 0;
}

}  // namespace brivel::platform
