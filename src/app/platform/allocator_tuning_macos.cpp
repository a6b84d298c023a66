#include "app/platform/allocator_tuning.hpp"

namespace brivel::app {

// The system allocator gives freed memory back by itself; there is nothing to set.
void tuneAllocator() {}

}  // namespace brivel::app
