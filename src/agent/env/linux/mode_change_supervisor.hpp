#pragma once

#include <string>
#include <thread>
#include <vector>

#include "platform/file/file_descriptor.hpp"

namespace brivel::agent {

/// Carries out the mode changes of a command confined by Landlock, which has no right for
/// them: the command's seccomp filter hands each chmod, fchmod and fchmodat to this
/// supervisor, which changes the mode itself when the file lies beneath one of the writable
/// roots and refuses it with EPERM elsewhere. The decision is made on a descriptor the
/// supervisor opened and the change is made through that same descriptor, so a path swapped
/// after the check changes nothing outside.
///
/// One per confined command, made before the child starts: the child calls handOver() with the
/// filter's listener, a thread here answers until every confined process has gone or this
/// object is destroyed (which joins it).
class ModeChangeSupervisor {
 public:
  /// `writableRoots`: canonical absolute paths. Throws platform::ChildProcessError
  /// (confinementFailed) when its channel to the child cannot be made.
  explicit ModeChangeSupervisor(std::vector<std::string> writableRoots);
  ~ModeChangeSupervisor();
  ModeChangeSupervisor(const ModeChangeSupervisor&) = delete;
  ModeChangeSupervisor& operator=(const ModeChangeSupervisor&) = delete;

  /// In the child before its exec: passes `listener` to the supervisor and closes it,
  /// so the confined command never holds it. Async-signal-safe. Gives 0, or an errno.
  [[nodiscard]] int handOver(int listener) const noexcept;

 private:
  void serve(const std::vector<std::string>& writableRoots) const;

  platform::FileDescriptor parentEnd_;
  platform::FileDescriptor childEnd_;
  platform::FileDescriptor stop_;
  std::thread thread_;
};

}  // namespace brivel::agent
