#include "platform/freed_memory.hpp"

#include <malloc.h>

namespace brivel::platform {

// glibc gives back only the top of an arena when a block is freed; the free pages in between
// stay resident until trimmed.
void returnFreedMemory() noexcept { malloc_trim(0); }

}  // namespace brivel::platform
