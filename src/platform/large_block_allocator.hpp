#pragma once

#include <cstddef>
#include <limits>
#include <new>

namespace brivel::platform {

/// The bytes behind the allocator below.
namespace large_blocks {

/// Blocks from this size up get pages of their own. Zeroing a 2 MB page costs about what
/// faulting in 256 KB of ordinary ones does on a virtual machine, so a block of that size is
/// cheaper in a huge page of its own, for the memory it leaves unused there.
inline constexpr std::size_t kOwnPagesFrom = std::size_t{256} * 1024;

/// `size` bytes aligned for any object; throws std::bad_alloc when there is no room.
[[nodiscard]] void* allocate(std::size_t size);
/// Gives back a block that allocate(`size`) gave.
void deallocate(void* block, std::size_t size) noexcept;

}  // namespace large_blocks

/// Allocates the flat arrays a long session's open fills at once (its index, its outlines, its
/// entry ids): a block of kOwnPagesFrom bytes or more comes in pages of its own, advised to be
/// huge ones, and smaller ones from the heap. On a virtual machine a fault of an ordinary 4 KB
/// page costs as much as writing several of them, so megabytes touched for the first time
/// cost more than the parsing that fills them; a 2 MB page is one fault. Given back to the
/// system when freed, such a block also leaves no hole in the heap for the allocator to merge
/// at exit. Stateless: any two compare equal.
template <class T>
struct LargeBlockAllocator {
  using value_type = T;

  LargeBlockAllocator() noexcept = default;
  template <class Other>
  explicit(false) LargeBlockAllocator(const LargeBlockAllocator<Other>& /*other*/) noexcept {}

  [[nodiscard]] T* allocate(std::size_t count) {
    if (count > std::numeric_limits<std::size_t>::max() / sizeof(T)) {
      throw std::bad_array_new_length();
    }
    return static_cast<T*>(large_blocks::allocate(count * sizeof(T)));
  }
  void deallocate(T* block, std::size_t count) noexcept {
    large_blocks::deallocate(block, count * sizeof(T));
  }

  template <class Other>
  bool operator==(const LargeBlockAllocator<Other>& /*other*/) const noexcept {
    return true;
  }
};

}  // namespace brivel::platform
