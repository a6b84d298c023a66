#pragma once

#include <cerrno>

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
  /// Whether, in the PID namespace of its own that namespaceFlags asks for, a program of the
  /// confinement's leads it in place of the shell: the child stays the namespace's first
  /// process (whose end ends every process there) and makes the shell as its own child, so that
  /// nothing the command runs can change what that first process holds (its parent-death
  /// signal, say). Then prepareNamespace and leadNamespace run in the first process, and
  /// confineChild in the shell's.
  [[nodiscard]] virtual bool leadsNamespace() const noexcept { return false; }
  /// With leadsNamespace, in the namespace's first process before the shell's is made: the
  /// steps every process of the namespace shares (its ids, its mounts) and the first process's
  /// own. Under the same rules as confineChild.
  [[nodiscard]] virtual int prepareNamespace() const noexcept { return 0; }
  /// With leadsNamespace, in the namespace's first process once the shell, process `shell`
  /// there, has run its exec: replaces this process with the program that leads the namespace
  /// until the shell ends. Under the same rules as confineChild; returns only with the errno of
  /// a step that failed.
  [[nodiscard]] virtual int leadNamespace(int shell) const noexcept {
    static_cast<void>(shell);
    return ENOSYS;
  }

 protected:
  ChildConfinement() = default;
  ChildConfinement(const ChildConfinement&) = default;
  ChildConfinement& operator=(const ChildConfinement&) = default;
};

}  // namespace brivel::platform
