#include "platform/large_block_allocator.hpp"

#include <sys/mman.h>

#include <cstdint>

namespace brivel::platform::large_blocks {
namespace {

// The size of a huge page on x86-64 and of the usual ones on arm64. Where pages of that size
// are not given, the block is only aligned more than it needs.
constexpr std::size_t kHugePage = std::size_t{2} * 1024 * 1024;

std::size_t mappedLength(std::size_t size) {
  return (size + kHugePage - 1) / kHugePage * kHugePage;
}

}  // namespace

void* allocate(std::size_t size) {
  if (size < kOwnPagesFrom) return ::operator new(size);
  const auto length = mappedLength(size);
  if (length < size || length + kHugePage < length) throw std::bad_alloc();
  // A huge page must start on a boundary of its size: map one more and cut off both ends.
  void* mapped = ::mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  auto* const start = static_cast<std::byte*>(mapped);
  const auto address = reinterpret_cast<std::uintptr_t>(start);
  const auto lead = (kHugePage - address % kHugePage) % kHugePage;
  if (lead > 0) ::munmap(start, lead);
  ::munmap(start + lead + length, kHugePage - lead);
  auto* const block = start + lead;
#ifdef MADV_HUGEPAGE
  // Only advice: where huge pages are off, the block is made of ordinary ones.
  (void)::madvise(block, length, MADV_HUGEPAGE);
#endif
  return block;
}

void deallocate(void* block, std::size_t size) noexcept {
  if (block == nullptr) return;
  if (size < kOwnPagesFrom) {
    ::operator delete(block);
    return;
  }
  ::munmap(block, mappedLength(size));
}

}  // namespace brivel::platform::large_blocks
