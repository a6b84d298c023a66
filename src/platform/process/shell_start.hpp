#pragma once

#include <sys/types.h>

#include "platform/file/file_descriptor.hpp"
#include "platform/process/child_process_options.hpp"

namespace brivel::platform {

/// A shell that startShell started.
struct StartedShell {
  pid_t processId = 0;
  /// Readable once the shell has ended, without reaping it; closed where the start could not
  /// make one on the way (the caller then opens one itself, or polls).
  FileDescriptor endDescriptor;
};

/// Starts `arguments[0]` with `arguments` and exactly `environment` (both null-terminated)
/// as spawnShell describes, in the platform's own way (shell_start_linux.cpp,
/// shell_start_macos.cpp), and gives it once it runs the program. Throws ChildProcessError
/// when it cannot; nothing runs then.
StartedShell startShell(const ChildProcessOptions& options, char* const* arguments,
                        char* const* environment, int standardOutput, int standardError);

/// Throws the ChildProcessError for a start that failed with `error`: the working directory
/// when it is unusable, else the shell (one errno can stand for either).
[[noreturn]] void throwStartFailure(const ChildProcessOptions& options, int error);

}  // namespace brivel::platform
