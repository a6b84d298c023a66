#include "agent/env/linux/seccomp_filter.hpp"

#include <linux/audit.h>
#include <linux/seccomp.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "platform/process/child_process_error.hpp"

namespace brivel::agent {
namespace {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the argument offsets below read the low word of a little-endian argument");

#if defined(__x86_64__)
constexpr uint32_t kArchitecture = AUDIT_ARCH_X86_64;
// x32 system calls carry this bit and would slip past numbers compared for x86-64.
constexpr uint32_t kForeignCallBit = 0x40000000;
#elif defined(__aarch64__)
constexpr uint32_t kArchitecture = AUDIT_ARCH_AARCH64;
constexpr uint32_t kForeignCallBit = 0;
#else
constexpr uint32_t kArchitecture = 0;
constexpr uint32_t kForeignCallBit = 0;
#endif

constexpr uint32_t kNumberOffset = offsetof(seccomp_data, nr);
constexpr uint32_t kArchitectureOffset = offsetof(seccomp_data, arch);

constexpr uint32_t argumentOffset(int index) {
  return static_cast<uint32_t>(offsetof(seccomp_data, args) +
                               sizeof(uint64_t) * static_cast<std::size_t>(index));
}

constexpr uint32_t refuseWith(int errorNumber) {
  return SECCOMP_RET_ERRNO | (static_cast<uint32_t>(errorNumber) & SECCOMP_RET_DATA);
}

sock_filter statement(uint16_t code, uint32_t value) { return BPF_STMT(code, value); }

sock_filter jumpIfEqual(uint32_t value, uint8_t whenEqual, uint8_t otherwise) {
  return BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, value, whenEqual, otherwise);
}

void refuseCall(std::vector<sock_filter>& program, long number, int errorNumber) {
  program.push_back(jumpIfEqual(static_cast<uint32_t>(number), 0, 1));
  program.push_back(statement(BPF_RET | BPF_K, refuseWith(errorNumber)));
}

// The calls that change a file's owner, times or extended attributes: Landlock does not see
// them, and the filter cannot see which file they name.
std::vector<long> metadataCalls() {
  return {
#ifdef SYS_chown
      SYS_chown,       SYS_lchown,        SYS_utime,        SYS_utimes, SYS_futimesat,
#endif
      SYS_fchown,      SYS_fchownat,      SYS_setxattr,     SYS_lsetxattr,
      SYS_fsetxattr,   SYS_removexattr,   SYS_lremovexattr, SYS_fremovexattr,
      463,  // setxattrat
      466,  // removexattrat
  };
}

// System V IPC and POSIX message queues: their objects are shared by every process of the
// IPC namespace, and an object's id or name is easily guessed. Every call that names one is
// refused (operations on a queue go through the descriptor mq_open gives).
std::vector<long> sharedIpcCalls() {
  return {SYS_shmget, SYS_shmat,  SYS_shmctl, SYS_semget, SYS_semop,     SYS_semtimedop,
          SYS_semctl, SYS_msgget, SYS_msgsnd, SYS_msgrcv, SYS_msgctl,    SYS_mq_open,
          SYS_mq_unlink};
}

// The calls that change a file's mode, for the same reason.
std::vector<long> modeCalls() {
  return {
#ifdef SYS_chmod
      SYS_chmod,
#endif
      SYS_fchmod, SYS_fchmodat,
      452,  // fchmodat2
  };
}

// utimensat with neither a path nor times sets an open file's times to now, as `touch` does
// with the file it has just opened for writing (which Landlock only allows inside). Every
// other form names a path or chosen times and is refused.
void allowOnlyTouchOfAnOpenFile(std::vector<sock_filter>& program) {
  constexpr uint32_t kHighWord = sizeof(uint32_t);
  program.push_back(jumpIfEqual(static_cast<uint32_t>(SYS_utimensat), 0, 10));
  uint8_t toRefusal = 7;
  for (const int argument : {1, 2}) {
    for (const uint32_t word : {0U, kHighWord}) {
      program.push_back(statement(BPF_LD | BPF_W | BPF_ABS, argumentOffset(argument) + word));
      program.push_back(jumpIfEqual(0, 0, toRefusal));
      toRefusal = static_cast<uint8_t>(toRefusal - 2);
    }
  }
  program.push_back(statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  program.push_back(statement(BPF_RET | BPF_K, refuseWith(EPERM)));
}

// A word of the call's data and the value it must hold.
struct WordIs {
  uint32_t offset;
  uint32_t value;
};

// Allows `call` where every word of one of `alternatives` holds its value, and refuses it with
// EPERM elsewhere. Each alternative is tried in turn; a word that differs jumps to the next.
// Assumes the call's number is loaded.
void allowOnlyWhere(std::vector<sock_filter>& program, long call,
                    const std::vector<std::vector<WordIs>>& alternatives) {
  std::vector<sock_filter> tests;
  for (const auto& alternative : alternatives) {
    for (std::size_t index = 0; index < alternative.size(); ++index) {
      const auto toNext = static_cast<uint8_t>(2 * (alternative.size() - index - 1) + 1);
      tests.push_back(statement(BPF_LD | BPF_W | BPF_ABS, alternative[index].offset));
      tests.push_back(jumpIfEqual(alternative[index].value, 0, toNext));
    }
    tests.push_back(statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  }
  tests.push_back(statement(BPF_RET | BPF_K, refuseWith(EPERM)));
  program.push_back(
      jumpIfEqual(static_cast<uint32_t>(call), 0, static_cast<uint8_t>(tests.size())));
  // Every way through the tests returns, so the rules after them still see the number.
  program.insert(program.end(), tests.begin(), tests.end());
}

// Where the command shares the host's process ids, an id reaches the app and every process of
// the user, and these calls change another process without the checks Landlock makes (those of
// ptrace, which keep a command from another process's memory, descriptors and signals): its
// limits (a file size limit of 0 ends it at its next write, a processor time limit ends it in a
// second, a core limit lets it leave its memory in a file), its priority, its processors, its
// scheduling and its I/O priority. Only the caller itself, as id 0, stays within reach, and
// reading another's limits. A process id is an int, so only the argument's low word counts.
void refuseChangesOfOtherProcesses(std::vector<sock_filter>& program) {
  constexpr uint32_t kHighWord = sizeof(uint32_t);
  const WordIs callerItself{argumentOffset(0), 0};
  allowOnlyWhere(program, SYS_prlimit64,
                 {{callerItself}, {{argumentOffset(2), 0}, {argumentOffset(2) + kHighWord, 0}}});
  // PRIO_PROCESS with who 0: the caller. A process group's or a user's reach further.
  allowOnlyWhere(program, SYS_setpriority, {{{argumentOffset(0), 0}, {argumentOffset(1), 0}}});
  // IOPRIO_WHO_PROCESS with who 0.
  constexpr uint32_t kIoPriorityOfProcess = 1;
  allowOnlyWhere(program, SYS_ioprio_set,
                 {{{argumentOffset(0), kIoPriorityOfProcess}, {argumentOffset(1), 0}}});
  for (const long call :
       {SYS_sched_setaffinity, SYS_sched_setscheduler, SYS_sched_setparam, SYS_sched_setattr}) {
    allowOnlyWhere(program, call, {{callerItself}});
  }
}

}  // namespace

SeccompFilter::SeccompFilter(Profile profile) {
  if (kArchitecture == 0) {
    throw platform::ChildProcessError::confinementFailed("describing this processor to seccomp",
                                                         ENOSYS);
  }
  auto& program = program_;
  program.push_back(statement(BPF_LD | BPF_W | BPF_ABS, kArchitectureOffset));
  program.push_back(jumpIfEqual(kArchitecture, 1, 0));
  program.push_back(statement(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS));
  program.push_back(statement(BPF_LD | BPF_W | BPF_ABS, kNumberOffset));
  if (kForeignCallBit != 0) {
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, kForeignCallBit, 0, 1));
    program.push_back(statement(BPF_RET | BPF_K, refuseWith(ENOSYS)));
  }

  refuseCall(program, SYS_socket, EACCES);
  refuseCall(program, SYS_io_uring_setup, ENOSYS);
  refuseCall(program, SYS_keyctl, EACCES);
  refuseCall(program, SYS_add_key, EACCES);
  refuseCall(program, SYS_request_key, EACCES);
  if (profile != Profile::withNamespaces) {
    refuseCall(program, SYS_setsid, EPERM);
    refuseCall(program, SYS_setpgid, EPERM);
    for (const long call : metadataCalls()) refuseCall(program, call, EPERM);
    for (const long call : sharedIpcCalls()) refuseCall(program, call, EACCES);
    for (const long call : modeCalls()) {
      program.push_back(jumpIfEqual(static_cast<uint32_t>(call), 0, 1));
      program.push_back(statement(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF));
    }
    if (profile == Profile::withoutPidNamespace) refuseChangesOfOtherProcesses(program);
    allowOnlyTouchOfAnOpenFile(program);
  }

  // socketpair: only AF_UNIX.
  program.push_back(jumpIfEqual(static_cast<uint32_t>(SYS_socketpair), 0, 4));
  program.push_back(statement(BPF_LD | BPF_W | BPF_ABS, argumentOffset(0)));
  program.push_back(jumpIfEqual(AF_UNIX, 1, 0));
  program.push_back(statement(BPF_RET | BPF_K, refuseWith(EACCES)));
  program.push_back(statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));

  // ioctl: the request is an unsigned int, so only the argument's low word counts.
  program.push_back(jumpIfEqual(static_cast<uint32_t>(SYS_ioctl), 0, 5));
  program.push_back(statement(BPF_LD | BPF_W | BPF_ABS, argumentOffset(1)));
  program.push_back(jumpIfEqual(TIOCSTI, 2, 0));
  program.push_back(jumpIfEqual(TIOCLINUX, 1, 0));
  program.push_back(statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  program.push_back(statement(BPF_RET | BPF_K, refuseWith(EPERM)));

  program.push_back(statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
}

std::string_view SeccompFilter::bytes() const noexcept {
  return {reinterpret_cast<const char*>(program_.data()), program_.size() * sizeof(sock_filter)};
}

int SeccompFilter::install(int& listener) const noexcept {
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return errno;
  sock_fprog description{static_cast<unsigned short>(program_.size()),
                         const_cast<sock_filter*>(program_.data())};
  const auto result = ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER,
                                SECCOMP_FILTER_FLAG_NEW_LISTENER, &description);
  if (result < 0) return errno;
  listener = static_cast<int>(result);
  return 0;
}

}  // namespace brivel::agent
