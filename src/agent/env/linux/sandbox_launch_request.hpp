#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brivel::agent {

/// How the app and the sandbox launcher (sandbox_launcher_main.cpp), which runs inside a
/// session's bubblewrap sandbox, talk.
///
/// bubblewrap hands the launcher kHelloDescriptor, kFilterDescriptor and kExecutableDescriptor.
/// The launcher's first message on kHelloDescriptor carries one end of a fresh socket pair
/// (SOCK_SEQPACKET); only the launcher holds the other, so its end shows at once when it
/// ends. Each command then comes as one message on that pair with four descriptors, in the
/// order of Descriptor: the request (a file holding encode()'s bytes), standard output,
/// standard error and the command's control connection, on which the launcher follows the
/// platform::ChildHost protocol.
struct SandboxLaunchRequest {
  static constexpr int kHelloDescriptor = 3;
  /// The seccomp program, as struct sock_filter entries back to back.
  static constexpr int kFilterDescriptor = 4;
  /// The launcher's own file, which bubblewrap runs through /proc/self/fd.
  static constexpr int kExecutableDescriptor = 5;
  /// The launcher's own arguments: each path after kReadableOption may be read beneath, each
  /// after kUnreadableOption (a hidden path missing where no mount keeps it) may not be read
  /// by a command once made (see LandlockRuleset, reading only), where the kernel has Landlock.
  static constexpr std::string_view kReadableOption = "--readable";
  static constexpr std::string_view kUnreadableOption = "--unreadable";
  /// The launcher's one argument when it guards a command confined by Landlock (see
  /// AppLifeline) rather than serving a sandbox: it detaches and waits for end of file on its
  /// standard input, then kills its process group.
  static constexpr std::string_view kGuardOption = "--guard";
  /// The launcher's first argument when it leads a command's PID namespace under the Landlock
  /// fallback (see AppLifeline), the second being the shell's process id there: it waits for
  /// the shell's end and ends with its status.
  static constexpr std::string_view kLeadOption = "--lead";
  /// The most bytes a request may hold: far more than the system lets a program's arguments
  /// and environment take.
  static constexpr std::size_t kMaxBytes = 64 * 1024 * 1024;

  enum class Descriptor : std::size_t { request, standardOutput, standardError, control, count };

  /// Empty: where the launcher runs (the workspace).
  std::string workingDirectory;
  /// `arguments[0]` is the program's absolute path.
  std::vector<std::string> arguments;
  /// "NAME=value" entries: the whole environment.
  std::vector<std::string> environment;
  /// The command's bounds (see applyResourceBounds): processes and threads at once, and bytes
  /// of data for each process; zero leaves one unbounded.
  std::uint64_t processLimit = 0;
  std::uint64_t memoryLimit = 0;

  [[nodiscard]] std::string encode() const;
  /// Absent when `bytes` are not what encode() gives (no texts may hold a NUL byte).
  [[nodiscard]] static std::optional<SandboxLaunchRequest> decode(std::string_view bytes);

  bool operator==(const SandboxLaunchRequest&) const = default;
};

}  // namespace brivel::agent
