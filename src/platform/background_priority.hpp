#pragma once

namespace brivel::platform {

/// Lowers the calling thread's scheduling priority for the rest of its life, and that of the
/// threads it starts afterwards: for long work nobody waits on, so that on a busy machine what
/// a person does wait for runs first. On an idle machine it changes nothing. Best effort: where
/// the system refuses, the thread keeps its priority.
void lowerCurrentThreadPriority() noexcept;

}  // namespace brivel::platform
