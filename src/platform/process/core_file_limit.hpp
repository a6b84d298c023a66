#pragma once

namespace brivel::platform {

/// Keeps the calling process's memory (the keys it holds included) out of any core file it
/// would leave when it crashes, where a core file lands in its working folder by default, which
/// may be a workspace whose commands read it: its soft core limit becomes 0, so the kernel
/// writes no file and a core handler that honours the limit (systemd-coredump, apport) keeps
/// none. The hard limit stays, so a program it starts may raise its own soft limit again (which
/// most systems start at 0 in any case). Called once, first thing in main; best effort.
void keepMemoryOutOfCoreFiles() noexcept;

}  // namespace brivel::platform
