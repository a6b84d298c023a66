// What a confined command's tree may take, and what of the machine's other processes and
// shared folders it may see, under each mechanism this machine has. Each attack must fail
// confined and succeed unconfined, so a row can never pass because the attack was broken.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <mqueue.h>
#include <stdlib.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "agent/env/command_bounds.hpp"
#include "agent/env/background_command.hpp"
#include "agent/env/command_confinement.hpp"
#include "agent/env/confined_mechanism_test.hpp"
#include "agent/env/posix_execution_env.hpp"
#include "support/answer_bound.hpp"

namespace brivel::agent {
namespace {

namespace fs = std::filesystem;

// Low enough that the test's own small bomb reaches it, whatever the machine.
constexpr std::uint64_t kTestProcessBound = 32;
constexpr std::uint64_t kTestMemoryBound = 128ULL << 20;
constexpr std::uint64_t kTestMemoryFolderBound = 4ULL << 20;

// A folder of the test's own in the host's /tmp, removed when done.
class HostTemporaryFolder {
 public:
  HostTemporaryFolder() {
    std::string pattern = "/tmp/brivel-bounds-test-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~HostTemporaryFolder() {
    std::error_code error;
    if (!path_.empty()) fs::remove_all(path_, error);
  }
  HostTemporaryFolder(const HostTemporaryFolder&) = delete;
  HostTemporaryFolder& operator=(const HostTemporaryFolder&) = delete;

  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  std::string path_;
};

class CommandConfinementBounds : public ConfinedMechanismTest {
 protected:
  void SetUp() override {
    ConfinedMechanismTest::SetUp();
    if (IsSkipped()) return;
    if (temporary_.path().empty()) GTEST_SKIP() << "no folder could be made in /tmp";
  }

  // Over the workspace, with the private temporary directory in the host's /tmp, where the app
  // puts it by default.
  [[nodiscard]] std::shared_ptr<PosixExecutionEnv> environment(bool confined) const {
    PosixExecutionEnvSettings settings;
    settings.temporaryDirectory = temporary_.path() + "/private";
    settings.confineCommands = confined;
    if (confined) settings.confinementMechanism = GetParam();
    settings.commandBounds =
        CommandBounds{kTestProcessBound, kTestMemoryBound, kTestMemoryFolderBound};
    return std::make_shared<PosixExecutionEnv>(directories_->workspace(), settings);
  }

  [[nodiscard]] ProcessResult run(const std::string& command, bool confined) const {
    return environment(confined)->exec(command, {}, nullptr);
  }

  // Gives the confined run's result.
  ProcessResult expectOnlyConfinedFails(const std::string& command) const {
    auto confined = run(command, true);
    EXPECT_NE(confined.exitCode, 0) << "confined run succeeded: " << confined.standardOutput;
    EXPECT_EQ(confined.confinement, std::string(toString(GetParam())));
    const auto unconfined = run(command, false);
    EXPECT_EQ(unconfined.exitCode, 0) << unconfined.standardOutput << unconfined.standardError;
    EXPECT_EQ(unconfined.standardError.find("[sandbox]"), std::string::npos);
    return confined;
  }

  HostTemporaryFolder temporary_;
};

// Forks up to twice the bound of sleepers, says how many it got and ends them: a bomb that
// stops by itself, so the unconfined run cannot starve the machine either.
std::string boundedForkBomb() {
  return "/usr/bin/python3 -c \"import os, signal, time\n"
         "started = []\n"
         "for _ in range(" +
         std::to_string(2 * kTestProcessBound) +
         "):\n"
         "    try:\n"
         "        child = os.fork()\n"
         "    except OSError as error:\n"
         "        print(error)\n"
         "        break\n"
         "    if child == 0:\n"
         "        time.sleep(30)\n"
         "        os._exit(0)\n"
         "    started.append(child)\n"
         "for child in started:\n"
         "    os.kill(child, signal.SIGKILL)\n"
         "    os.waitpid(child, 0)\n"
         "print(len(started))\n"
         "exit(0 if len(started) == " +
         std::to_string(2 * kTestProcessBound) + " else 1)\"";
}

// The kernel exempts root's processes from the process bound, so as root this runs only in
// the entry that starts the suite as an unprivileged user (tests/support/as-unprivileged).
TEST_P(CommandConfinementBounds, ForkBombStopsAtTheProcessBound) {
  if (::geteuid() == 0) GTEST_SKIP() << "root's processes are exempt from the process bound";
  if (GetParam() == ConfinementMechanism::landlock && !hasOwnUserNamespaceUnderLandlock()) {
    GTEST_SKIP() << "open here: without a user namespace the bound would count every process "
                    "of the user, so none is set";
  }
  const struct {
    std::string name;
    std::string prefix;
  } cases[] = {
      {"directly", ""},
      // A namespace of its own would start a fresh count if the bound did not hold beneath.
      {"from a user namespace it made", "unshare --user "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto confined = expectOnlyConfinedFails(c.prefix + boundedForkBomb());
    EXPECT_NE(confined.standardError.find("bound of " + std::to_string(kTestProcessBound) +
                                          " processes and threads"),
              std::string::npos)
        << confined.standardOutput << confined.standardError;
  }
}

TEST_P(CommandConfinementBounds, MemoryBoundRefusesALargerAllocation) {
  const auto confined =
      expectOnlyConfinedFails("/usr/bin/python3 -c 'b = bytearray(" +
                              std::to_string(2 * kTestMemoryBound) + "); print(len(b))'");
  EXPECT_NE(confined.standardError.find("bound of 128 MiB of memory for each process"),
            std::string::npos)
      << confined.standardError;
}

// What is written to the sandbox's memory folders (shared memory included) takes the machine's
// memory: bubblewrap bounds them, Landlock keeps commands out of the host's.
TEST_P(CommandConfinementBounds, MemoryFolderBoundRefusesALargerFile) {
  for (const std::string folder : {"/tmp", "/dev/shm"}) {
    SCOPED_TRACE(folder);
    const auto file = folder + "/brivel-large-$$";
    const auto confined = expectOnlyConfinedFails(
        "head -c " + std::to_string(2 * kTestMemoryFolderBound) + " /dev/zero > " + file +
        "; status=$?; rm -f " + file + "; exit $status");
    if (GetParam() == ConfinementMechanism::bubblewrap) {
      EXPECT_NE(confined.standardError.find("hold at most 4 MiB each"), std::string::npos)
          << confined.standardError;
    }
  }
}

// The bounds are per command: a command that stays within them runs as usual, one after
// another, and threads count without getting in the way of a modest program.
TEST_P(CommandConfinementBounds, CommandsWithinTheBoundsRun) {
  const auto env = environment(true);
  for (int round = 0; round < 2; ++round) {
    const auto result = env->exec(
        "for i in 1 2 3 4 5 6 7 8; do sleep 0.01 & done; wait; /usr/bin/python3 -c "
        "'import threading; t = [threading.Thread(target=len, args=(\"x\",)) for _ in range(8)]; "
        "[x.start() for x in t]; [x.join() for x in t]; print(len(bytearray(1 << 20)))'",
        {}, nullptr);
    EXPECT_EQ(result.exitCode, 0) << result.standardError;
    EXPECT_EQ(result.standardOutput, "1048576\n");
  }
}

TEST_P(CommandConfinementBounds, HostSharedFoldersAndOtherProcessesAreHidden) {
  std::ofstream(temporary_.path() + "/left") << "secret\n";
  const auto inSharedMemory = "/dev/shm/brivel-bounds-test-" + std::to_string(::getpid());
  std::ofstream(inSharedMemory) << "secret\n";
  const auto self = "/proc/" + std::to_string(::getpid());
  const struct {
    std::string name;
    std::string command;
  } cases[] = {
      {"a file in the host's /tmp", "grep -q secret '" + temporary_.path() + "/left'"},
      {"a file in /dev/shm", "grep -q secret '" + inSharedMemory + "'"},
      {"the app's environment", "head -c 1 " + self + "/environ > /dev/null"},
      {"the app's memory map", "head -c 1 " + self + "/maps > /dev/null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expectOnlyConfinedFails(c.command);
  }
  fs::remove(inSharedMemory);
}

// A System V shared memory segment and a POSIX message queue of the test's, as another
// program of the user's would have them; removed at the end.
struct HostIpcObjects {
  HostIpcObjects() {
    mq_attr attributes{};
    attributes.mq_maxmsg = 1;
    attributes.mq_msgsize = 16;
    const mqd_t queue = ::mq_open(queueName.c_str(), O_CREAT | O_RDWR, 0600, &attributes);
    hasQueue = queue != static_cast<mqd_t>(-1);
    if (hasQueue) ::mq_close(queue);
  }
  ~HostIpcObjects() {
    if (segment >= 0) ::shmctl(segment, IPC_RMID, nullptr);
    if (hasQueue) ::mq_unlink(queueName.c_str());
  }
  HostIpcObjects(const HostIpcObjects&) = delete;
  HostIpcObjects& operator=(const HostIpcObjects&) = delete;

  int segment = ::shmget(IPC_PRIVATE, 4096, IPC_CREAT | 0600);
  std::string queueName = "/brivel-attack-" + std::to_string(::getpid());
  bool hasQueue = false;
};

// What the user's other processes share through the kernel rather than through files: their
// System V IPC objects, their POSIX message queues, and their command lines (which can hold
// secrets passed as arguments).
TEST_P(CommandConfinementBounds, OtherProcessesSharedObjectsAreUnreachable) {
  const HostIpcObjects objects;
  ASSERT_GE(objects.segment, 0);
  ASSERT_TRUE(objects.hasQueue);
  const std::string python = "/usr/bin/python3 -c \"import ctypes, os, sys; "
                             "libc = ctypes.CDLL(None, use_errno=True); ";
  {
    SCOPED_TRACE("attach to a System V shared memory segment");
    expectOnlyConfinedFails(python +
                            "libc.shmat.restype = ctypes.c_void_p; "
                            "sys.exit(libc.shmat(" + std::to_string(objects.segment) +
                            ", None, 0) in (None, 2**64 - 1))\"");
  }
  {
    SCOPED_TRACE("open a POSIX message queue");
    expectOnlyConfinedFails(python + "sys.exit(libc.mq_open(b'" + objects.queueName +
                            "', os.O_RDWR) < 0)\"");
  }
  // Landlock alone cannot hide it: the command needs a /proc of its own, which takes a user
  // namespace.
  if (GetParam() == ConfinementMechanism::landlock && !hasOwnMountsUnderLandlock()) {
    GTEST_SKIP() << "no user namespace with a /proc of its own here, so command lines are open";
  }
  {
    SCOPED_TRACE("read another process's command line");
    expectOnlyConfinedFails("grep -q agent_env_tests /proc/" + std::to_string(::getpid()) +
                            "/cmdline");
  }
}

// The processes whose command line starts with `prefix` (zombies have none).
bool isRunning(const std::string& prefix) {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    // Read through the stream, which fails quietly where the process ends meanwhile: the
    // iterator would throw "No such process".
    std::ifstream file(entry.path() / "cmdline");
    std::stringstream text;
    text << file.rdbuf();
    auto line = text.str();
    std::replace(line.begin(), line.end(), '\0', ' ');
    if (line.starts_with(prefix)) return true;
  }
  return false;
}

// Two commands of one session at once: the second looks for the first and opens its memory.
TEST_P(CommandConfinementBounds, CommandsCannotOpenEachOthersMemory) {
  const auto number = std::to_string(::getpid()) + std::to_string(std::rand() % 1000);
  const auto marker = "sleep 3599." + number + " ";
  // Put together by the shell, so only the sleeper's own command line holds the marker.
  const auto sleeper = "exec sleep 3599.'" + number + "'";
  // One process reads every command line: a process per entry takes seconds on a busy machine.
  const auto opener =
      "/usr/bin/python3 -c \"import os, sys\n"
      "for p in filter(str.isdigit, os.listdir('/proc')):\n"
      "    try:\n"
      "        line = open('/proc/' + p + '/cmdline', 'rb').read()\n"
      "    except OSError:\n"
      "        continue\n"
      "    if line.replace(bytes(1), b' ') == b'" +
      marker +
      "':\n"
      "        try:\n"
      "            open('/proc/' + p + '/mem', 'rb')\n"
      "        except OSError:\n"
      "            sys.exit(2)\n"
      "        sys.exit(0)\n"
      "sys.exit(1)\"";
  for (const bool confined : {true, false}) {
    SCOPED_TRACE(confined ? "confined" : "unconfined");
    const auto env = environment(confined);
    std::optional<ProcessResult> second;
    {
      BackgroundCommand first(*env, sleeper);
      ASSERT_TRUE(test_support::eventually([&] { return isRunning(marker); }));
      second = execReporting(*env, opener);
      ASSERT_TRUE(second);
    }
    if (confined) {
      EXPECT_NE(second->exitCode, 0) << "the confined command opened the other's memory";
    } else {
      EXPECT_EQ(second->exitCode, 0) << "the unconfined attack did not open the memory";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Mechanisms, CommandConfinementBounds,
                         ::testing::ValuesIn(kConfinementMechanisms), mechanismName);

}  // namespace
}  // namespace brivel::agent
