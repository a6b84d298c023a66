#include "app/platform/allocator_tuning.hpp"

#include <malloc.h>

namespace brivel::app {
namespace {

// Enough that the threads of one busy turn rarely wait for each other's arena.
constexpr int kMaxArenas = 8;

}  // namespace

void tuneAllocator() { mallopt(M_ARENA_MAX, kMaxArenas); }

}  // namespace brivel::app
