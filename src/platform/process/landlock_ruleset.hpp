#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/file/file_descriptor.hpp"

namespace brivel::platform {

/// A Linux Landlock ruleset that confines a child process: writing (creating, changing,
/// removing, renaming) only beneath the given directories and into the given files, no TCP
/// bind or connect, and no connection to abstract Unix sockets outside the child. Reading and
/// running stay unrestricted. Built in the parent, which may allocate; the child applies it
/// between fork and exec with two system calls (see ChildProcessOptions::landlock).
///
/// Owns the ruleset's descriptor (close-on-exec). Used by one thread at a time.
class LandlockRuleset {
 public:
  /// The kernel's Landlock ABI version; 0 when the kernel has none or has it switched off.
  [[nodiscard]] static int abiVersion() noexcept;
  /// Network rules arrived with ABI 4; an older Landlock cannot keep a command off the
  /// network, so it does not count as able to confine.
  [[nodiscard]] static bool isAvailable() noexcept;

  /// Throws ChildProcessError (confinementFailed) when the kernel refuses the ruleset or a
  /// rule. Paths that do not exist are skipped: there is nothing there to allow.
  LandlockRuleset(const std::vector<std::string>& writableDirectories,
                  const std::vector<std::string>& writableFiles);

  [[nodiscard]] int descriptor() const noexcept { return ruleset_.get(); }

 private:
  FileDescriptor ruleset_;
};

/// Applies `rulesetDescriptor` to the calling process, after setting no-new-privileges, which
/// Landlock requires of an unprivileged process. Async-signal-safe: only system calls, so it
/// may run in a child between fork and exec. Gives 0, or the errno of the failing call.
[[nodiscard]] int restrictSelfWithLandlock(int rulesetDescriptor) noexcept;

}  // namespace brivel::platform
