/*
 * Answers seccomp notifications for mode-changing calls on a thread of its own. The constructor
 * makes a socket pair and a stop event and then starts serve(), which waits for the one listener
 * that handOver() sends from the child. For each notification serve() reads the arguments with
 * modeChangeOf(), has changeMode() open, check and change the target, and sends the outcome back
 * as the intercepted call's own result. Both waits also watch the stop event, so the destructor
 * can end the thread at either stage.
 */
#include "agent/env/linux/mode_change_supervisor.hpp"

#include <fcntl.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process/child_process_error.hpp"

namespace brivel::agent {
namespace {

using platform::FileDescriptor;

// Named here so that the switch below compiles where the system headers have no number for this
// call.
constexpr long kFchmodat2 = 452;

// What one intercepted call asks for, read from its arguments.
struct ModeChange {
  int directory = AT_FDCWD;
  uint64_t pathAddress = 0;  // 0: the descriptor itself
  mode_t mode = 0;
  bool followsLinks = true;
  bool emptyPathAllowed = false;
};

// Gives nothing for a call or a flag it does not know, which serve() answers with EPERM.
std::optional<ModeChange> modeChangeOf(const seccomp_data& call) {
  ModeChange change;
  const auto argument = [&](int index) { return call.args[index]; };
  // Arguments arrive as 64-bit values: AT_FDCWD (-100) passed as 4294967196 becomes -100 again
  // through the cast.
  const auto asDescriptor = [](uint64_t value) { return static_cast<int>(value); };
  switch (call.nr) {
#ifdef SYS_chmod
    case SYS_chmod:
      change.pathAddress = argument(0);
      change.mode = static_cast<mode_t>(argument(1));
      return change;
#endif
    case SYS_fchmod:
      change.directory = asDescriptor(argument(0));
      change.mode = static_cast<mode_t>(argument(1));
      return change;
    case SYS_fchmodat:
    case kFchmodat2: {
      change.directory = asDescriptor(argument(0));
      change.pathAddress = argument(1);
      change.mode = static_cast<mode_t>(argument(2));
      // The older fchmodat takes three arguments, so its fourth register holds nothing meaningful
      // and must not be read as flags.
      const auto flags = call.nr == kFchmodat2 ? static_cast<int>(argument(3)) : 0;
      if ((flags & ~(AT_SYMLINK_NOFOLLOW | AT_EMPTY_PATH)) != 0) return std::nullopt;
      change.followsLinks = (flags & AT_SYMLINK_NOFOLLOW) == 0;
      change.emptyPathAllowed = (flags & AT_EMPTY_PATH) != 0;
      // Further on, address 0 means the descriptor itself, so a null path must stop here or the
      // directory's own mode would change.
      if (change.pathAddress == 0) return std::nullopt;
      return change;
    }
    default:
      return std::nullopt;
  }
}

// The NUL-terminated string at `address` in process `pid`, read a page at a time so a
// string ending just before an unmapped page still reads.
std::optional<std::string> readPath(pid_t pid, uint64_t address) {
  constexpr uint64_t kPage = 4096;
  std::string path;
  std::array<char, kPage> buffer{};
  while (path.size() < PATH_MAX) {
    // Reads only up to the next page boundary: at address 8176 the first read takes 4096 - 4080 =
    // 16 bytes, and later ones start on a boundary and take a full page.
    const auto length = kPage - address % kPage;
    iovec local{buffer.data(), length};
    iovec remote{reinterpret_cast<void*>(address), length};
    const auto read = ::process_vm_readv(pid, &local, 1, &remote, 1, 0);
    if (read <= 0) return std::nullopt;
    const std::string_view chunk(buffer.data(), static_cast<std::size_t>(read));
    if (const auto end = chunk.find('\0'); end != std::string_view::npos) {
      path.append(chunk.substr(0, end));
      return path;
    }
    path.append(chunk);
    address += static_cast<uint64_t>(read);
  }
  return std::nullopt;
}

bool isBeneath(std::string_view path, const std::vector<std::string>& roots) {
  return std::any_of(roots.begin(), roots.end(), [&](const std::string& root) {
    // The separator check keeps siblings out: with root "/w/a", "/w/a/b" matches but "/w/ab" does
    // not, since its character at index 4 is 'b'.
    return path == root || (path.starts_with(root) && path.size() > root.size() &&
                            path[root.size()] == '/');
  });
}

std::string descriptorPath(pid_t pid, int descriptor) {
  return "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(descriptor);
}

// Opens what the call names the way the kernel would for the calling process: relative to
// its working directory or the given descriptor. Gives an errno on failure.
int openTarget(pid_t pid, const ModeChange& change, const std::optional<std::string>& path,
               FileDescriptor& target) {
  constexpr int kFlags = O_PATH | O_CLOEXEC;
  // No path (fchmod) or an empty one with AT_EMPTY_PATH names the descriptor itself, or the
  // working directory for AT_FDCWD.
  if (!path || (path->empty() && change.emptyPathAllowed)) {
    if (change.directory == AT_FDCWD) {
      target.reset(::open(("/proc/" + std::to_string(pid) + "/cwd").c_str(), kFlags));
    } else {
      // Opening the /proc link reaches the very file the process holds open, even if its name has
      // changed since.
      target.reset(::open(descriptorPath(pid, change.directory).c_str(), kFlags));
    }
    return target.isOpen() ? 0 : errno;
  }
  if (path->empty()) return ENOENT;
  FileDescriptor base;
  if (path->front() != '/') {
    const auto basePath = change.directory == AT_FDCWD
                              ? "/proc/" + std::to_string(pid) + "/cwd"
                              : descriptorPath(pid, change.directory);
    // O_DIRECTORY gives ENOTDIR when the descriptor is no folder, as the kernel does for a
    // relative path.
    base.reset(::open(basePath.c_str(), kFlags | O_DIRECTORY));
    if (!base.isOpen()) return errno;
  }
  // With O_PATH, O_NOFOLLOW opens a final link itself instead of failing; changeMode() then sees
  // the link and answers EOPNOTSUPP.
  const int flags = kFlags | (change.followsLinks ? 0 : O_NOFOLLOW);
  target.reset(::openat(base.isOpen() ? base.get() : AT_FDCWD, path->c_str(), flags));
  return target.isOpen() ? 0 : errno;
}

// The mode change the call asks for, made when its file lies beneath a root. Gives 0 or the
// errno to answer with.
int changeMode(pid_t pid, const ModeChange& change, const std::vector<std::string>& roots,
               const std::function<bool()>& isStillPending) {
  std::optional<std::string> path;
  if (change.pathAddress != 0) {
    path = readPath(pid, change.pathAddress);
    if (!path) return EFAULT;
  }
  FileDescriptor target;
  if (const int error = openTarget(pid, change, path, target); error != 0) return error;
  // The descriptor and the process's directories were read from a process that may have
  // ended and had its id reused.
  if (!isStillPending()) return ESRCH;
  struct stat status {};
  if (::fstat(target.get(), &status) != 0) return errno;
  if (S_ISLNK(status.st_mode)) return EOPNOTSUPP;
  // A second name could lie outside, where the change would show too.
  if (!S_ISDIR(status.st_mode) && status.st_nlink > 1) return EPERM;
  // An O_PATH descriptor is refused by fchmod, so both the location check and the change go
  // through its /proc link, which stays bound to the opened file whatever happens to the path.
  const auto ownPath = "/proc/self/fd/" + std::to_string(target.get());
  std::array<char, PATH_MAX> location{};
  const auto length = ::readlink(ownPath.c_str(), location.data(), location.size());
  // readlink does not report truncation, so a result that fills the buffer may be cut short and is
  // refused.
  if (length <= 0 || static_cast<std::size_t>(length) >= location.size()) return EPERM;
  if (!isBeneath(std::string_view(location.data(), static_cast<std::size_t>(length)), roots)) {
    return EPERM;
  }
  return ::chmod(ownPath.c_str(), change.mode & 07777) == 0 ? 0 : errno;
}

// One byte carrying one descriptor: what the child sends and the supervisor receives.
struct DescriptorMessage {
  DescriptorMessage() noexcept {
    header.msg_iov = &data;
    header.msg_iovlen = 1;
    header.msg_control = control.data();
    header.msg_controllen = control.size();
  }
  // The header points at this object's own data and control members; a copy's header would still
  // point into the original.
  DescriptorMessage(const DescriptorMessage&) = delete;
  DescriptorMessage& operator=(const DescriptorMessage&) = delete;

  // Aligned for the cmsghdr that the CMSG macros place at its start; CMSG_SPACE counts the padding
  // too.
  alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int))> control{};
  char byte = 0;
  iovec data{&byte, 1};
  msghdr header{};
};

}  // namespace

ModeChangeSupervisor::ModeChangeSupervisor(std::vector<std::string> writableRoots) {
  std::array<int, 2> ends{};
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends.data()) != 0) {
    throw platform::ChildProcessError::confinementFailed("making the supervisor's channel", errno);
  }
  parentEnd_.reset(ends[0]);
  childEnd_.reset(ends[1]);
  stop_.reset(::eventfd(0, EFD_CLOEXEC));
  if (!stop_.isOpen()) {
    throw platform::ChildProcessError::confinementFailed("making the supervisor's channel", errno);
  }
  // Started last, since serve() uses the descriptors set above as soon as it runs.
  thread_ = std::thread([this, roots = std::move(writableRoots)] { serve(roots); });
}

// Nothing reads the event back, so it stays readable and every later wait ends too. A request
// already being handled is finished first, and joining here keeps the descriptors alive until the
// thread is done with them.
ModeChangeSupervisor::~ModeChangeSupervisor() {
  const uint64_t one = 1;
  [[maybe_unused]] const auto written = ::write(stop_.get(), &one, sizeof one);
  thread_.join();
}

// Builds the message on the stack, without allocating. The kernel gives the receiver a descriptor
// of its own, so closing `listener` here does not affect the supervisor's.
int ModeChangeSupervisor::handOver(int listener) const noexcept {
  DescriptorMessage message;
  cmsghdr* header = CMSG_FIRSTHDR(&message.header);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  header->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(header), &listener, sizeof(int));
  const bool sent = ::sendmsg(childEnd_.get(), &message.header, MSG_NOSIGNAL) == 1;
  // Saved before the close, which could overwrite errno.
  const int error = errno;
  ::close(listener);
  return sent ? 0 : error;
}

void ModeChangeSupervisor::serve(const std::vector<std::string>& writableRoots) const {
  // Waits for `descriptor` to be readable; false once the object is being destroyed or the
  // descriptor has hung up.
  const auto waitFor = [this](int descriptor) {
    // An infinite wait on two descriptors; a signal only restarts it.
    std::array<pollfd, 2> waits{pollfd{descriptor, POLLIN, 0}, pollfd{stop_.get(), POLLIN, 0}};
    while (::poll(waits.data(), waits.size(), -1) < 0) {
      if (errno != EINTR) return false;
    }
    // The stop event wins when both are ready. A listener whose last filtered process has gone
    // reports a hang-up without POLLIN, which also gives false.
    return waits[1].revents == 0 && (waits[0].revents & POLLIN) != 0;
  };
  // This object keeps childEnd_ open as well, so a child that ends without handing over causes no
  // hang-up here; the thread then waits for the destructor.
  if (!waitFor(parentEnd_.get())) return;
  DescriptorMessage message;
  if (::recvmsg(parentEnd_.get(), &message.header, MSG_CMSG_CLOEXEC) != 1) return;
  const cmsghdr* header = CMSG_FIRSTHDR(&message.header);
  if (header == nullptr || header->cmsg_type != SCM_RIGHTS) return;
  int received = -1;
  std::memcpy(&received, CMSG_DATA(header), sizeof(int));
  const FileDescriptor listener(received);

  seccomp_notif_sizes sizes{};
  if (::syscall(SYS_seccomp, SECCOMP_GET_NOTIF_SIZES, 0, &sizes) != 0) return;
  // The running kernel's structures may be larger than those of the headers, so the larger size is
  // taken: the kernel cannot write past the buffer, and the cast below covers the whole structure.
  std::vector<char> requestBuffer(std::max<std::size_t>(sizes.seccomp_notif, sizeof(seccomp_notif)));
  std::vector<char> responseBuffer(
      std::max<std::size_t>(sizes.seccomp_notif_resp, sizeof(seccomp_notif_resp)));
  while (waitFor(listener.get())) {
    // The kernel refuses a request buffer that is not zeroed, so it is cleared before each
    // receive.
    std::fill(requestBuffer.begin(), requestBuffer.end(), 0);
    auto* request = reinterpret_cast<seccomp_notif*>(requestBuffer.data());
    if (::ioctl(listener.get(), SECCOMP_IOCTL_NOTIF_RECV, request) != 0) {
      // ENOENT: the caller went away before the request was read.
      if (errno == EINTR || errno == ENOENT) continue;
      return;
    }
    auto id = request->id;
    // A notification's id stops being valid once its caller has ended, which shows whether the pid
    // still means the same process.
    const auto isStillPending = [&] {
      return ::ioctl(listener.get(), SECCOMP_IOCTL_NOTIF_ID_VALID, &id) == 0;
    };
    const auto change = modeChangeOf(request->data);
    const int error = change ? changeMode(static_cast<pid_t>(request->pid), *change,
                                          writableRoots, isStillPending)
                             : EPERM;
    std::fill(responseBuffer.begin(), responseBuffer.end(), 0);
    auto* response = reinterpret_cast<seccomp_notif_resp*>(responseBuffer.data());
    response->id = request->id;
    // The kernel expects a negative errno. With 0 here and in val, and no flags set, the caller
    // sees its call return 0 without the kernel running it.
    response->error = -error;
    response->val = 0;
    // Fails only when the caller has gone in the meantime, which needs no answer.
    static_cast<void>(::ioctl(listener.get(), SECCOMP_IOCTL_NOTIF_SEND, response));
  }
}

}  // namespace brivel::agent
