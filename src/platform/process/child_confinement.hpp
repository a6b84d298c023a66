#pragma once

namespace brivel::platform {

/// A confinement that the child applies to itself just before it runs the shell (see
/// ChildProcessOptions::confinement). Made and owned by the caller of ChildProcess::run, which
/// keeps it alive for the call; the child only reads it.
class ChildConfinement {
 public:
  virtual ~ChildConfinement() = default;

  /// Runs in the child before its exec, after its standard descriptors are in place and every
  /// other descriptor is marked close-on-exec. The child shares the parent's memory until the
  /// exec (as posix_spawn's does) and the parent may have other threads, so this may only
  /// make async-signal-safe calls and write nothing but its own locals: no allocation, no
  /// locks. Gives 0, or the errno of the step that failed (the command then does not run).
  [[nodiscard]] virtual int confineChild() const noexcept = 0;
  /// Namespaces (CLONE_NEW* flags) the child is made in on Linux, by the clone itself: a child
  /// that shares the parent's memory cannot enter a new user namespace later. None by default;
  /// other systems ignore it.
  [[nodiscard]] virtual int namespaceFlags() const noexcept { return 0; }
  /// Whether the shell is the first process of a PID namespace of its own, which sees no
  /// signal it set no handler for: a stop or a time limit then kills the command at once.
  [[nodiscard]] virtual bool shellLeadsPidNamespace() const noexcept { return false; }

 protected:
  ChildConfinement() = default;
  ChildConfinement(const ChildConfinement&) = default;
  ChildConfinement& operator=(const ChildConfinement&) = default;
};

}  // namespace brivel::platform
