#pragma once

namespace brivel::platform {

/// Gives the system back the pages of memory this process has freed but its allocator keeps,
/// in every thread's arena. Worth it after a burst of large passing allocations (an image
/// decoded at full size and scaled), which the allocator would otherwise keep resident for the
/// next burst; it costs a walk of the free lists, so call it when a worker goes idle, not per
/// allocation. Any thread.
void returnFreedMemory() noexcept;

}  // namespace brivel::platform
