/*
 * Asks every malloc zone to release as much as it can.
 */
#include "platform/freed_memory.hpp"

#include <malloc/malloc.h>

namespace brivel::platform {

void returnFreedMemory() noexcept { malloc_zone_pressure_relief(nullptr, 0); }

}  // namespace brivel::platform
