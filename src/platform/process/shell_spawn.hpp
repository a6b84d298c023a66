#pragma once

#include "platform/file/file_descriptor.hpp"
#include "platform/process/child_process_options.hpp"
#include "platform/process/shell_start.hpp"

namespace brivel::platform {

/// Throws ChildProcessError (invalidArgument) when `options` hold a text that cannot reach the
/// shell unchanged: a NUL byte anywhere, an empty shell path, an environment variable name
/// that is empty or contains "=".
void checkSpawnable(const ChildProcessOptions& options);

/// Starts `shell -c command` as ChildProcess describes, with `standardOutput` and
/// `standardError` (write ends of pipes) as its descriptors 1 and 2, and gives it.
/// Throws ChildProcessError when it cannot start; nothing runs then.
StartedShell spawnShell(const ChildProcessOptions& options, int standardOutput, int standardError);

/// Starts `shell -c command` through `options.host` (which must be set), with the environment
/// spawnShell would give it, and gives its control connection (see ChildHost).
FileDescriptor startHostedShell(const ChildProcessOptions& options, int standardOutput,
                                int standardError);

}  // namespace brivel::platform
