#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/file/file_descriptor.hpp"

namespace brivel::agent {

/// A Linux Landlock ruleset that confines a command with every right this kernel's Landlock
/// can handle: writing (creating, changing, truncating, removing, renaming, linking) and
/// device ioctls only beneath the writable directories and into the writable files, reading
/// everywhere but the hidden paths, no TCP bind or connect, and, where the kernel has the
/// scopes, no signal to and no abstract Unix socket of a process outside the command. Built
/// in the parent, which may allocate; the child applies it before its exec with
/// restrictSelf.
///
/// Owns the ruleset's descriptor (close-on-exec). Unchanged by the parent once built, so any
/// thread may apply it, and one ruleset serves many commands for as long as isCurrent() holds;
/// a child with a /proc of its own adds a rule for it with grantReadingOwnProc().
class LandlockRuleset {
 public:
  /// What the ruleset takes charge of; a right it leaves alone stays as the process had it.
  enum class Handles {
    /// Every right this kernel's Landlock has, the network and scopes included (ABI 4+).
    everyRight,
    /// Reading only (any ABI): beside a sandbox whose mounts govern the rest, to keep a
    /// command from reading a hidden path that no mount covers.
    readingOnly,
  };

  struct Rules {
    Handles handles = Handles::everyRight;
    /// Read, written and run beneath (with readingOnly: read beneath).
    std::vector<std::string> writableDirectories;
    /// Single files (device files) that may be written.
    std::vector<std::string> writableFiles;
    /// Not read beneath, unless inside a writable directory; one that is missing cannot be
    /// read once another program makes it either (the folder where it is missing is granted
    /// reading entry by entry, as it stood when the ruleset was built). Their entries can still be
    /// listed: Landlock grants listing by folder, for everything beneath it, so keeping a
    /// hidden folder from being listed would keep every folder on the way to it (the root,
    /// the home folder) from being listed too.
    std::vector<std::string> hiddenPaths;

    bool operator==(const Rules&) const = default;
  };

  /// The kernel's Landlock ABI version; 0 when the kernel has none or has it switched off.
  [[nodiscard]] static int abiVersion() noexcept;
  /// Network rules arrived with ABI 4; an older Landlock cannot keep a command off the
  /// network, so it does not count as able to confine.
  [[nodiscard]] static bool isAvailable() noexcept;

  /// Throws platform::ChildProcessError (confinementFailed) when the kernel refuses the
  /// ruleset or a rule, or has no Landlock that can handle what `rules` asks. Paths that do
  /// not exist are skipped: there is nothing there to allow or hide.
  explicit LandlockRuleset(const Rules& rules);

  /// Applies the ruleset to the calling process after setting no-new-privileges, which
  /// Landlock requires of an unprivileged process. Async-signal-safe: only system calls, so
  /// it may run in a child before its exec. Gives 0, or the errno of the failing call.
  [[nodiscard]] int restrictSelf() const noexcept;

  /// In a child that has mounted a /proc of its own (see mountOwnProc), before restrictSelf:
  /// grants reading beneath it, as the rules granted for the host's /proc cannot reach a mount
  /// made after them. The rule stays in the ruleset, shared with the commands after, but names
  /// a /proc that only this command's namespaces reach and that the kernel lets go with them,
  /// so it grants them nothing. Async-signal-safe; gives 0, or the errno of the failing call.
  [[nodiscard]] int grantReadingOwnProc() const noexcept;
  /// Commands that may add their /proc to one ruleset before it is built anew: each adds a rule
  /// the kernel keeps (and merges into every later command's domain) until the ruleset goes.
  static constexpr int kCommandsPerOwnProcRuleset = 256;

  /// Whether building from `rules` now would give the same ruleset: the hidden paths lead to
  /// the same places, no folder whose entries were listed has changed, and the allowed paths
  /// are the same items. Costs a few stats, against hundreds of calls for building.
  [[nodiscard]] bool isCurrent(const Rules& rules) const;

  /// An item a rule was built from, as found then; `changed` is compared only for a folder
  /// whose entries were granted one by one.
  struct ItemStamp {
    std::string path;
    bool isListed = false;
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    timespec changed{};
  };

 private:
  platform::FileDescriptor ruleset_;
  Rules rules_;
  std::vector<std::string> hiddenTargets_;
  std::vector<ItemStamp> stamps_;
};

}  // namespace brivel::agent
