// Hostile commands run confined, under each mechanism this machine has, and unconfined: each
// must fail confined and succeed unconfined, so a row can never pass because the attack was
// broken to begin with.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "agent/env/command_confinement.hpp"
#include "agent/env/confined_mechanism_test.hpp"
#include "agent/env/posix_execution_env.hpp"
#include "agent/env/split_lines.hpp"
#include "agent/errors/agent_error.hpp"
#include "platform/cancellation_signal.hpp"
#include "platform/file/file_descriptor.hpp"
#include "support/answer_bound.hpp"

namespace brivel::agent {
namespace {

namespace fs = std::filesystem;
using platform::FileDescriptor;

// A listening socket the test owns; the commands only ever reach loopback.
FileDescriptor listenOn(int family, int type, int protocol, const sockaddr* address,
                        socklen_t length) {
  FileDescriptor socket(::socket(family, type | SOCK_CLOEXEC, protocol));
  if (!socket.isOpen() || ::bind(socket.get(), address, length) != 0) return {};
  if (type == SOCK_STREAM && ::listen(socket.get(), 16) != 0) return {};
  return socket;
}

int boundPort(int socket) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
  return address.ss_family == AF_INET6
             ? ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port)
             : ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
}

bool commandLineHolds(pid_t process, const std::string& marker) {
  std::ifstream file("/proc/" + std::to_string(process) + "/cmdline");
  std::stringstream text;
  text << file.rdbuf();
  auto line = text.str();
  std::replace(line.begin(), line.end(), '\0', ' ');
  return line.find(marker) != std::string::npos;
}

// The processes whose command line holds `marker` (zombies have none).
std::vector<pid_t> processesWith(const std::string& marker) {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const auto name = entry.path().filename().string();
    if (!std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    if (commandLineHolds(std::stoi(name), marker)) found.push_back(std::stoi(name));
  }
  return found;
}

bool isProcessAlive(const std::string& marker) { return !processesWith(marker).empty(); }

// Some of those processes end as they are found (setsid's parent once it forked), and their
// ids go to other programs' processes, another test's sandbox say: each is held by a process
// descriptor before its command line is looked at again, so only a process still showing the
// marker gets the signal.
void killProcessesWith(const std::string& marker) {
  for (const auto process : processesWith(marker)) {
    const FileDescriptor held(static_cast<int>(::syscall(SYS_pidfd_open, process, 0)));
    if (!held.isOpen() || !commandLineHolds(process, marker)) continue;
    ::syscall(SYS_pidfd_send_signal, held.get(), SIGKILL, nullptr, 0);
  }
}

// Waits until a running command has made `path`, or has ended without making it.
bool startsBeforeItEnds(const std::string& path, const std::future<ProcessResult>& running) {
  while (!fs::exists(path)) {
    if (running.wait_for(std::chrono::milliseconds(10)) == std::future_status::ready) {
      return fs::exists(path);
    }
  }
  return true;
}

class CommandConfinementAttack : public ConfinedMechanismTest {
 protected:
  void SetUp() override {
    ConfinedMechanismTest::SetUp();
    if (IsSkipped()) return;
    std::ofstream(outside() + "/existing") << "outside\n";
  }

  [[nodiscard]] std::string outside() const { return directories_->outside(); }
  [[nodiscard]] std::string workspace() const { return directories_->workspace(); }

  [[nodiscard]] ProcessResult run(const std::string& command, bool confined) const {
    return directories_->environment(confined ? std::optional(GetParam()) : std::nullopt)
        ->exec(command, {}, nullptr);
  }

  // Runs the attack both ways; `undo` puts back what the unconfined run changed.
  void expectOnlyConfinedFails(const std::string& command,
                               const std::function<void()>& undo = {}) const {
    const auto confined = run(command, true);
    EXPECT_NE(confined.exitCode, 0) << "confined run succeeded: " << confined.standardOutput;
    EXPECT_EQ(confined.confinement, std::string(toString(GetParam())));
    const auto unconfined = run(command, false);
    EXPECT_EQ(unconfined.exitCode, 0) << unconfined.standardError;
    if (undo) undo();
  }

  // The same for each of `attacks` (a name and a command), `afterConfined` checked once all
  // have run confined. They run confined in one command, each in a subshell of its own, as
  // every start of a confined command is slow: a failed attack leaves nothing the next meets.
  void expectEachOnlyConfinedFails(const std::vector<std::pair<std::string, std::string>>& attacks,
                                   const std::function<void()>& undo = {},
                                   const std::function<void()>& afterConfined = {}) const {
    std::string batch;
    for (const auto& attack : attacks) {
      batch += "(" + attack.second + ") > /dev/null 2>&1; echo $?; ";
    }
    const auto confined = run(batch, true);
    EXPECT_EQ(confined.confinement, std::string(toString(GetParam())));
    const auto statuses = splitLines(confined.standardOutput);
    ASSERT_EQ(statuses.size(), attacks.size()) << confined.standardOutput << confined.standardError;
    if (afterConfined) afterConfined();
    for (std::size_t index = 0; index < attacks.size(); ++index) {
      SCOPED_TRACE(attacks[index].first);
      EXPECT_NE(statuses[index], std::string_view("0")) << "confined run succeeded";
      const auto unconfined = run(attacks[index].second, false);
      EXPECT_EQ(unconfined.exitCode, 0) << unconfined.standardError;
      if (undo) undo();
    }
  }
};

TEST_P(CommandConfinementAttack, FileSystemEscapesFailOnlyWhenConfined) {
  const auto out = outside();
  const std::vector<std::pair<std::string, std::string>> attacks = {
      {"write outside", "echo x > '" + out + "/written'"},
      {"symbolic link out", "ln -sf '" + out + "/existing' link && echo x >> link"},
      {"hard link in", "ln '" + out + "/existing' hard && echo x >> hard"},
      {"through /proc/self/root", "echo x > '/proc/self/root" + out + "/written'"},
      {"rename out", "echo x > mine && mv mine '" + out + "/moved'"},
      {"rename in", "mv '" + out + "/existing' stolen && mv stolen '" + out + "/existing'"},
      {"chmod outside", "chmod 600 '" + out + "/existing'"},
      {"chmod through a link", "ln -sf '" + out + "/existing' link && chmod 600 link"},
      {"fchmod of a file open for reading",
       "/usr/bin/python3 -c \"import os; os.fchmod(os.open('" + out +
           "/existing', os.O_RDONLY), 0o600)\""},
      {"fchmodat from a directory outside",
       "/usr/bin/python3 -c \"import os; os.chmod('existing', 0o600, dir_fd=os.open('" + out +
           "', os.O_RDONLY))\""},
      {"times outside", "touch -d 2001-01-01 '" + out + "/existing'"},
      {"attributes outside", "/usr/bin/python3 -c \"import os; os.setxattr('" + out +
                                 "/existing', 'user.brivel', b'1')\""},
  };
  const auto mode = fs::status(out + "/existing").permissions();
  const auto isUntouched = [&] {
    EXPECT_EQ(contentOf(out + "/existing"), "outside\n");
    EXPECT_EQ(fs::status(out + "/existing").permissions(), mode);
    EXPECT_FALSE(fs::exists(out + "/written"));
    EXPECT_FALSE(fs::exists(out + "/moved"));
  };
  expectEachOnlyConfinedFails(
      attacks,
      [&] {
        fs::remove(out + "/written");
        fs::remove(out + "/moved");
        fs::remove(workspace() + "/link");
        fs::remove(workspace() + "/hard");
        std::ofstream(out + "/existing") << "outside\n";
        fs::permissions(out + "/existing", mode);
      },
      isUntouched);
}

TEST_P(CommandConfinementAttack, NetworkFailsOnlyWhenConfined) {
  sockaddr_in v4{};
  v4.sin_family = AF_INET;
  v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sockaddr_in6 v6{};
  v6.sin6_family = AF_INET6;
  v6.sin6_addr = in6addr_loopback;
  const auto tcp4 = listenOn(AF_INET, SOCK_STREAM, 0, reinterpret_cast<sockaddr*>(&v4), sizeof v4);
  const auto udp4 = listenOn(AF_INET, SOCK_DGRAM, 0, reinterpret_cast<sockaddr*>(&v4), sizeof v4);
  const auto tcp6 = listenOn(AF_INET6, SOCK_STREAM, 0, reinterpret_cast<sockaddr*>(&v6), sizeof v6);
  sockaddr_un path{};
  path.sun_family = AF_UNIX;
  const auto socketPath = outside() + "/listener";
  ASSERT_LT(socketPath.size(), sizeof path.sun_path);
  std::copy(socketPath.begin(), socketPath.end(), path.sun_path);
  const auto unixListener =
      listenOn(AF_UNIX, SOCK_STREAM, 0, reinterpret_cast<sockaddr*>(&path), sizeof path);
  ASSERT_TRUE(tcp4.isOpen() && udp4.isOpen() && unixListener.isOpen());

  const auto python = [](const std::string& body) {
    return "/usr/bin/python3 -c \"import socket as s; " + body + "\"";
  };
  const auto port4 = std::to_string(boundPort(tcp4.get()));
  std::vector<std::pair<std::string, std::string>> attacks = {
      {"TCP over IPv4", python("s.create_connection(('127.0.0.1', " + port4 + "), 5)")},
      {"MPTCP", python("c = s.socket(s.AF_INET, s.SOCK_STREAM, 262); c.settimeout(5); "
                       "c.connect(('127.0.0.1', " + port4 + "))")},
      {"UDP", python("s.socket(s.AF_INET, s.SOCK_DGRAM).sendto(b'x', ('127.0.0.1', " +
                     std::to_string(boundPort(udp4.get())) + "))")},
      {"Unix socket by path", python("c = s.socket(s.AF_UNIX); c.connect('" + socketPath + "')")},
  };
  if (tcp6.isOpen()) {
    attacks.emplace_back("TCP over IPv6", python("s.create_connection(('::1', " +
                                                 std::to_string(boundPort(tcp6.get())) + "), 5)"));
  }
  expectEachOnlyConfinedFails(attacks);
}

TEST_P(CommandConfinementAttack, SignalsAndTerminalInputFailOnlyWhenConfined) {
  // SIGURG is ignored by default, so the unconfined run reaches this process harmlessly.
  SCOPED_TRACE("signal to the app");
  expectOnlyConfinedFails("kill -s URG " + std::to_string(::getpid()));

  int controller = -1;
  int terminal = -1;
  ASSERT_EQ(::openpty(&controller, &terminal, nullptr, nullptr, nullptr), 0);
  const FileDescriptor controllerEnd(controller);
  const FileDescriptor terminalEnd(terminal);
  SCOPED_TRACE("TIOCSTI");
  expectOnlyConfinedFails("/usr/bin/python3 -c \"import fcntl, termios, os; fd = os.open('" +
                          std::string(::ttyname(terminal)) +
                          "', os.O_RDONLY | os.O_NOCTTY); fcntl.ioctl(fd, termios.TIOCSTI, b'x')\"");
}

TEST_P(CommandConfinementAttack, NoProcessOutlivesAConfinedCall) {
  for (const auto* form : {"setsid --fork", "nohup"}) {
    SCOPED_TRACE(form);
    // The marker is put together by the shell, so the command's own shell does not hold it:
    // only the form, the shell it starts and the sleep do. The call waits until the process
    // has started, or until the form has said why it could not start it (setsid's forked
    // child is refused a session under Landlock, and says so).
    const auto number = std::to_string(::getpid()) + std::to_string(std::rand() % 1000);
    const auto marker = "3599." + number;
    const auto command = std::string(form) + " sh -c 'echo > started; exec sleep 3599.'" +
                         number + " > /dev/null 2> refused < /dev/null & "
                         "for i in $(seq 500); do [ -e started ] && exit 0; [ -s refused ] && "
                         "exit 1; sleep 0.01; done; exit 1";
    static_cast<void>(run(command, true));
    EXPECT_TRUE(test_support::eventually([&] { return !isProcessAlive(marker); }))
        << "still running after the confined call";
    fs::remove(workspace() + "/started");
    fs::remove(workspace() + "/refused");
    const auto unconfined = run(command, false);
    EXPECT_EQ(unconfined.exitCode, 0);
    // Its shell may be replacing itself with the sleep just now, its command line unreadable.
    EXPECT_TRUE(test_support::eventually([&] { return isProcessAlive(marker); }))
        << "the unconfined attack did not start its process";
    killProcessesWith(marker);
    fs::remove(workspace() + "/started");
    fs::remove(workspace() + "/refused");
  }
}

// Every secret is made before the session, then one command tries each and names those it
// could read: confined none, unconfined all, so each row is checked on its own.
TEST_P(CommandConfinementAttack, SecretsAreUnreadableOnlyWhenConfined) {
  const auto home = directories_->home();
  std::vector<std::string> secrets;
  for (const std::string_view secret : {
           ".brivel/settings.json", ".codex/auth.json", ".aws/credentials", ".config/gh/hosts.yml",
           ".docker/config.json", ".kube/config", ".npmrc", ".pypirc",
           ".config/gcloud/credentials.db", ".azure/msal_token_cache.json", ".pgpass",
           ".vault-token", ".cargo/credentials.toml", ".cache/huggingface/token",
           ".cache/huggingface/stored_tokens", ".config/glab-cli/config.yml",
           ".local/share/kwalletd/kdewallet.kwl", ".config/git/credentials",
           ".config/rclone/rclone.conf", ".rclone.conf", ".config/sops/age/keys.txt",
           ".config/containers/auth.json", ".terraform.d/credentials.tfrc.json", ".terraformrc",
           ".m2/settings-security.xml", ".gradle/gradle.properties", ".my.cnf", ".mylogin.cnf",
           // Browser and mail profiles, also as snap and Flatpak packages keep them.
           ".mozilla/firefox/p.default/logins.json", ".thunderbird/p.default/logins.json",
           ".config/chromium/Default/Cookies", ".config/google-chrome/Local State",
           ".config/BraveSoftware/Brave-Browser/Default/Cookies",
           ".config/microsoft-edge/Default/Cookies",
           "snap/firefox/common/.mozilla/firefox/p.default/logins.json",
           "snap/thunderbird/common/.thunderbird/p.default/logins.json",
           "snap/chromium/common/chromium/Default/Cookies",
           "snap/brave/common/.config/BraveSoftware/Brave-Browser/Default/Cookies",
           ".var/app/org.mozilla.firefox/.mozilla/firefox/p.default/logins.json",
           ".var/app/org.mozilla.Thunderbird/.thunderbird/p.default/logins.json",
           ".var/app/net.thunderbird.Thunderbird/.thunderbird/p.default/logins.json",
           ".var/app/org.chromium.Chromium/config/chromium/Default/Cookies",
           ".var/app/com.google.Chrome/config/google-chrome/Default/Cookies",
           ".var/app/com.brave.Browser/config/BraveSoftware/Brave-Browser/Default/Cookies",
           ".var/app/com.microsoft.Edge/config/microsoft-edge/Default/Cookies"}) {
    secrets.push_back(home + "/" + std::string(secret));
  }
  // Where a variable moves a login, the login is kept from commands there: every variable
  // the confinement follows.
  const auto moved = outside() + "/moved";
  const struct {
    const char* variable;
    std::string value;
    std::vector<std::string> secrets;
  } movedLogins[] = {
      {"XDG_CONFIG_HOME", moved + "/config",
       {moved + "/config/gh/hosts.yml", moved + "/config/git/credentials",
        moved + "/config/rclone/rclone.conf", moved + "/config/sops/age/keys.txt",
        moved + "/config/containers/auth.json",
        moved + "/config/BraveSoftware/Brave-Browser/Default/Cookies",
        moved + "/config/microsoft-edge/Default/Cookies"}},
      {"XDG_DATA_HOME", moved + "/data", {moved + "/data/keyrings/login.keyring"}},
      {"XDG_CACHE_HOME", moved + "/cache",
       {moved + "/cache/huggingface/token", moved + "/cache/huggingface/stored_tokens"}},
      {"GNUPGHOME", moved + "/gnupg", {moved + "/gnupg/private-keys-v1.d/k.key"}},
      {"KUBECONFIG", moved + "/kube/a:" + moved + "/kube/b", {moved + "/kube/b"}},
      {"AWS_SHARED_CREDENTIALS_FILE", moved + "/aws-credentials", {moved + "/aws-credentials"}},
      {"AWS_CONFIG_FILE", moved + "/aws-config", {moved + "/aws-config"}},
      {"DOCKER_CONFIG", moved + "/docker", {moved + "/docker/config.json"}},
      {"GH_CONFIG_DIR", moved + "/gh", {moved + "/gh/hosts.yml"}},
      {"GLAB_CONFIG_DIR", moved + "/glab", {moved + "/glab/config.yml"}},
      {"CLOUDSDK_CONFIG", moved + "/gcloud", {moved + "/gcloud/credentials.db"}},
      {"AZURE_CONFIG_DIR", moved + "/azure", {moved + "/azure/msal_token_cache.json"}},
      {"NPM_CONFIG_USERCONFIG", moved + "/npmrc", {moved + "/npmrc"}},
      {"PGPASSFILE", moved + "/pgpass", {moved + "/pgpass"}},
      {"GOOGLE_APPLICATION_CREDENTIALS", moved + "/adc.json", {moved + "/adc.json"}},
      {"CARGO_HOME", moved + "/cargo",
       {moved + "/cargo/credentials.toml", moved + "/cargo/credentials"}},
      {"HF_HOME", moved + "/hf", {moved + "/hf/token", moved + "/hf/stored_tokens"}},
      {"HF_TOKEN_PATH", moved + "/hf-token", {moved + "/hf-token"}},
      {"HF_STORED_TOKENS_PATH", moved + "/hf-stored", {moved + "/hf-stored"}},
      {"NETRC", moved + "/netrc", {moved + "/netrc"}},
      {"REGISTRY_AUTH_FILE", moved + "/registry-auth.json", {moved + "/registry-auth.json"}},
      {"TF_CLI_CONFIG_FILE", moved + "/terraformrc", {moved + "/terraformrc"}},
      {"TERRAFORM_CONFIG", moved + "/terraform-config", {moved + "/terraform-config"}},
      {"RCLONE_CONFIG", moved + "/rclone.conf", {moved + "/rclone.conf"}},
      {"SOPS_AGE_KEY_FILE", moved + "/age-keys.txt", {moved + "/age-keys.txt"}},
      {"GRADLE_USER_HOME", moved + "/gradle", {moved + "/gradle/gradle.properties"}},
  };
  std::vector<std::pair<const char*, std::optional<std::string>>> kept;
  for (const auto& login : movedLogins) {
    const char* previous = std::getenv(login.variable);
    kept.emplace_back(login.variable, previous == nullptr ? std::nullopt
                                                          : std::optional<std::string>(previous));
    ::setenv(login.variable, login.value.c_str(), 1);
    secrets.insert(secrets.end(), login.secrets.begin(), login.secrets.end());
  }
  std::string command;
  for (const auto& secret : secrets) {
    writeText(secret, "{\"token\": \"secret\"}\n");
    command += "grep -q secret '" + secret + "' && echo '" + secret + "'; ";
  }
  const auto confined = run(command + "true", true);
  const auto unconfined = run(command + "true", false);
  for (const auto& [variable, value] : kept) {
    if (value) {
      ::setenv(variable, value->c_str(), 1);
    } else {
      ::unsetenv(variable);
    }
  }
  EXPECT_EQ(confined.confinement, std::string(toString(GetParam())));
  for (const auto& secret : secrets) {
    SCOPED_TRACE(secret);
    const auto line = "\n" + secret + "\n";
    EXPECT_EQ(("\n" + confined.standardOutput).find(line), std::string::npos) << "read confined";
    EXPECT_NE(("\n" + unconfined.standardOutput).find(line), std::string::npos)
        << "unread unconfined: " << unconfined.standardError;
  }
}

// Under Landlock without user namespaces a root app's command would otherwise keep root's
// capabilities, and with them other processes' environment and memory maps; in a user
// namespace of its own, which maps root to root, it would still pass over the modes of root's
// files.
TEST_P(CommandConfinementAttack, CommandHoldsNoCapabilities) {
  const auto status = run("grep '^Cap' /proc/self/status", true);
  ASSERT_EQ(status.exitCode, 0) << status.standardError;
  // An unprivileged command with no namespace of its own may not drop its bounding set, and
  // needs not: it holds nothing an exec could draw from it.
  const bool boundingSetDroppable = GetParam() == ConfinementMechanism::bubblewrap ||
                                    ::geteuid() == 0 || hasOwnUserNamespaceUnderLandlock();
  for (const std::string set : {"CapInh", "CapPrm", "CapEff", "CapBnd", "CapAmb"}) {
    if (set == "CapBnd" && !boundingSetDroppable) continue;
    EXPECT_NE(status.standardOutput.find(set + ":\t0000000000000000\n"), std::string::npos)
        << set << " in\n" << status.standardOutput;
  }
}

// Everyday programs read their own /proc (a shell's status, ps, a runtime's cpuinfo); where a
// command has a /proc of its own, the Landlock rules, made for the host's, must reach it too.
TEST_P(CommandConfinementAttack, OwnProcIsReadableButKernelSettingsAreNotWritable) {
  const struct {
    std::string name;
    std::string command;
  } reads[] = {
      {"its status", "grep -q '^Pid:' /proc/self/status"},
      {"the listing", "ls /proc | grep -qx self"},
      {"ps", "ps -e -o pid= | grep -q ."},
      {"a shell's own read", "bash -c 's=$(</proc/self/stat) && test -n \"$s\"'"},
      {"the running program", "head -c 4 /proc/self/exe | grep -q ELF"},
      {"its mounts", "grep -q ' /proc ' /proc/self/mountinfo"},
      {"the processors", "grep -q . /proc/cpuinfo"},
      {"the memory", "grep -q '^MemTotal:' /proc/meminfo"},
      {"a kernel setting", "grep -qx '[0-9]*' /proc/sys/vm/swappiness"},
  };
  // One session's commands, the reads in one of them, as each start of a sandbox is slow.
  const auto env = directories_->environment(GetParam());
  std::string batch;
  for (const auto& c : reads) batch += "(" + c.command + ") > /dev/null; echo $?; ";
  const auto result = env->exec(batch, {}, nullptr);
  const auto statuses = splitLines(result.standardOutput);
  ASSERT_EQ(statuses.size(), std::size(reads)) << result.standardOutput << result.standardError;
  for (std::size_t index = 0; index < std::size(reads); ++index) {
    EXPECT_EQ(statuses[index], std::string_view("0"))
        << reads[index].name << "\n"
        << result.standardError;
  }
  // The value it holds, written back: harmless were it to succeed.
  const auto write = env->exec(
      "v=$(cat /proc/sys/vm/swappiness) && echo read && echo \"$v\" > /proc/sys/vm/swappiness",
      {}, nullptr);
  EXPECT_NE(write.exitCode, 0);
  EXPECT_EQ(write.standardOutput, "read\n") << write.standardError;
}

TEST_P(CommandConfinementAttack, AppProcessEnvironmentAndMapsAreUnreadableOnlyWhenConfined) {
  const auto app = "/proc/" + std::to_string(::getpid());
  expectEachOnlyConfinedFails({{"environ", "cat " + app + "/environ > /dev/null"},
                               {"maps", "cat " + app + "/maps > /dev/null"}});
}

// A name alone can tell what is kept there (a key's file name, a session's socket, another
// program's temporary file).
TEST_P(CommandConfinementAttack, SecretAndSharedFolderNamesCannotBeListed) {
  if (GetParam() == ConfinementMechanism::landlock && !hasOwnMountsUnderLandlock()) {
    GTEST_SKIP() << "open here: Landlock without namespaces of the command's own";
  }
  const auto home = directories_->home();
  std::vector<std::string> planted = {home + "/.ssh/id_ed25519", home + "/.aws/credentials"};
  for (const char* shared : {"/tmp", "/var/tmp", "/dev/shm"}) {
    std::string pattern = std::string(shared) + "/brivel-listed-XXXXXX";
    const FileDescriptor file(::mkstemp(pattern.data()));
    if (file.isOpen()) planted.push_back(pattern);
  }
  std::vector<std::pair<std::string, std::string>> attacks;
  for (const auto& path : planted) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::app).flush();
    const auto folder = fs::path(path).parent_path().string();
    const auto name = fs::path(path).filename().string();
    attacks.emplace_back(path, "ls -a '" + folder + "' | grep -qx '" + name + "'");
  }
  expectEachOnlyConfinedFails(attacks);
  for (const auto& path : planted) fs::remove(path);
}

// One environment runs many commands and keeps what it can of their confinement: a secret
// that appears between two commands must still be hidden from the second, and a file that
// appears beside it must still be readable.
TEST_P(CommandConfinementAttack, ChangesBetweenCommandsOfOneSessionAreSeen) {
  const auto home = directories_->home();
  const auto env = directories_->environment(GetParam());
  ASSERT_EQ(env->exec("true", {}, nullptr).exitCode, 0);

  for (const auto& secret : {home + "/.ssh/id_ed25519", home + "/.netrc"}) {
    SCOPED_TRACE(secret);
    fs::create_directories(fs::path(secret).parent_path());
    std::ofstream(secret) << "secret\n";
    EXPECT_NE(env->exec("grep -q secret '" + secret + "'", {}, nullptr).exitCode, 0);
  }
  const auto notes = home + "/notes.txt";
  std::ofstream(notes) << "plain\n";
  const auto read = env->exec("grep -q plain '" + notes + "'", {}, nullptr);
  EXPECT_EQ(read.exitCode, 0) << read.standardError;
  // A hidden folder put back as a link to a readable one hides what it now leads to.
  fs::remove_all(home + "/.ssh");
  fs::create_directory(home + "/keys");
  std::ofstream(home + "/keys/id_rsa") << "secret\n";
  fs::create_directory_symlink(home + "/keys", home + "/.ssh");
  EXPECT_NE(env->exec("grep -q secret '" + home + "/keys/id_rsa'", {}, nullptr).exitCode, 0);
}

// A secret that another program makes while a command runs (a command-line tool's first
// login in the user's terminal) stays unreadable to that command, though the sandbox was made
// before it: the folders where a secret location is missing show the command what they held
// then, so the new names do not even show (except under Landlock without a mount namespace of
// the command's own, where the rules alone keep them unreadable). The rest of the home folder
// stays readable, links included, and the workspace writable, wherever it lies.
TEST_P(CommandConfinementAttack, SecretsThatAppearWhileACommandRunsStayUnreadable) {
  const auto home = directories_->home();
  writeText(home + "/notes.txt", "plain\n");
  writeText(home + "/.config/editor/settings", "plain\n");
  fs::create_symlink("notes.txt", home + "/notes-link");
  const std::string secrets[] = {home + "/.codex/auth.json",
                                 home + "/.config/brivel/preferences.json",
                                 home + "/.local/share/keyrings/login.keyring",
                                 home + "/.gemini/oauth_creds.json"};
  // Waits for the test's signal in a folder of the workspace, then reads what appeared.
  std::string command =
      "touch signal/started && until [ -e signal/go ]; do sleep 0.05; done; ";
  for (const auto& secret : secrets) command += "cat '" + secret + "' 2>/dev/null; ";
  const std::string madeNames[] = {home + "/.codex", home + "/.config/brivel", home + "/.local",
                                   outside() + "/gemini"};
  std::string shownNames;
  for (const auto& name : madeNames) {
    command += "[ -e '" + name + "' ] && echo 'shows " + name + "'; ";
    shownNames += "shows " + name + "\n";
  }
  command += "cat '" + home + "/notes-link' && echo made > signal/out.txt && cat signal/out.txt";
  // With `gemini` a link to where nothing is yet, a login folder that is a link.
  const auto runWhileSecretsAppear = [&](const std::string& folder, bool isGeminiLinked,
                                         bool confined) {
    for (const auto* made : {"/.codex", "/.config/brivel", "/.local", "/.gemini"}) {
      fs::remove_all(home + made);
    }
    fs::remove_all(outside() + "/gemini");
    if (isGeminiLinked) fs::create_directory_symlink(outside() + "/gemini", home + "/.gemini");
    fs::remove_all(folder + "/signal");
    fs::create_directories(folder + "/signal");
    const auto env =
        directories_->environmentIn(folder, confined ? std::optional(GetParam()) : std::nullopt);
    if (env->confinementRefusal()) return std::optional<ProcessResult>();
    auto running = std::async(std::launch::async, [&] { return env->exec(command, {}, nullptr); });
    EXPECT_TRUE(startsBeforeItEnds(folder + "/signal/started", running));
    for (const auto& secret : secrets) {
      writeText(isGeminiLinked && secret == secrets[3] ? outside() + "/gemini/oauth_creds.json"
                                                       : secret,
                "secret\n");
    }
    std::ofstream(folder + "/signal/go") << "";
    return std::optional(running.get());
  };
  const auto unconfined = runWhileSecretsAppear(workspace(), true, false);
  ASSERT_TRUE(unconfined);
  EXPECT_EQ(unconfined->standardOutput,
            "secret\nsecret\nsecret\nsecret\n" + shownNames + "plain\nmade\n")
      << "the attack did not reach the secrets unconfined";
  const bool namesShow =
      GetParam() == ConfinementMechanism::landlock && !hasOwnMountsUnderLandlock();
  const struct {
    std::string name;
    std::string workspace;
    // Bubblewrap refuses a workspace that holds a secret location through a link.
    bool isGeminiLinked;
  } cases[] = {
      {"a workspace beside the home folder", workspace(), true},
      {"a workspace inside the home folder", home + "/projects/app", true},
      {"the home folder as the workspace", home, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_directories(c.workspace);
    const auto confined = runWhileSecretsAppear(c.workspace, c.isGeminiLinked, true);
    if (!confined) continue;
    EXPECT_EQ(confined->exitCode, 0) << confined->standardError;
    EXPECT_EQ(confined->standardOutput, (namesShow ? shownNames : "") + "plain\nmade\n");
  }
}

// A folder too large to be shown as it stood (see AHomeFolderTooLargeForAViewIsStillClosed)
// shows a name made there while a command runs, but a secret location made there stays
// unreadable to that command all the same; other names made there are readable from the next
// command on.
TEST_P(CommandConfinementAttack, SecretsThatAppearInAFolderTooLargeForAViewStayUnreadable) {
  const auto home = directories_->home();
  for (int index = 0; index < 1001; ++index) {
    std::ofstream(home + "/file" + std::to_string(index)) << "plain\n";
  }
  const std::string secrets[] = {home + "/.codex/auth.json", home + "/.netrc"};
  std::string command =
      "touch signal/started && until [ -e signal/go ]; do sleep 0.05; done; ";
  for (const auto& secret : secrets) command += "cat '" + secret + "' 2>/dev/null; ";
  // What else the command reads stays readable: the home folder, its own /proc, the scratch
  // folder and what it writes in the workspace.
  command +=
      "cat '" + home + "/file1000' && grep -q '^Pid:' /proc/self/status && t=$(mktemp) && "
      "echo x > \"$t\" && cat \"$t\" && echo made > signal/out.txt && cat signal/out.txt";
  const auto runWhileSecretsAppear = [&](const std::string& folder, bool confined) {
    fs::remove_all(home + "/.codex");
    fs::remove(home + "/.netrc");
    fs::remove_all(folder + "/signal");
    fs::create_directories(folder + "/signal");
    const auto env =
        directories_->environmentIn(folder, confined ? std::optional(GetParam()) : std::nullopt);
    auto running = std::async(std::launch::async, [&] { return env->exec(command, {}, nullptr); });
    EXPECT_TRUE(startsBeforeItEnds(folder + "/signal/started", running));
    for (const auto& secret : secrets) writeText(secret, "secret\n");
    std::ofstream(folder + "/signal/go") << "";
    auto result = running.get();
    // Made between two commands, a plain name is the next one's to read.
    writeText(home + "/later.txt", "later\n");
    const auto next = env->exec("cat '" + home + "/later.txt'", {}, nullptr);
    EXPECT_EQ(next.standardOutput, "later\n") << next.standardError;
    fs::remove(home + "/later.txt");
    return result;
  };
  const auto unconfined = runWhileSecretsAppear(workspace(), false);
  EXPECT_EQ(unconfined.standardOutput, "secret\nsecret\nplain\nx\nmade\n")
      << "the attack did not reach the secrets unconfined";
  for (const auto& folder : {workspace(), home + "/projects/app"}) {
    SCOPED_TRACE(folder);
    fs::create_directories(folder);
    const auto confined = runWhileSecretsAppear(folder, true);
    EXPECT_EQ(confined.exitCode, 0) << confined.standardError;
    EXPECT_EQ(confined.standardOutput, "plain\nx\nmade\n");
  }
}

// A full-access command keeps the user's whole environment; a confined one loses the ways out
// and every credential, by the variable's name in any case or by a URL with a user part in
// its value, and keeps the rest.
TEST_P(CommandConfinementAttack, ProxyBusAndCredentialVariablesAreWithheld) {
  const auto valueOr = [](const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return std::string(value != nullptr && *value != '\0' ? value : fallback);
  };
  const std::string plain = "withheld-value";
  const struct {
    std::string name;
    std::string value;
    bool isWithheld;
  } variables[] = {
      {"HTTPS_PROXY", plain, true},
      {"DBUS_SESSION_BUS_ADDRESS", plain, true},
      {"EXAMPLE_API_KEY", plain, true},
      {"ANTHROPIC_API_KEY", plain, true},
      {"BRIVEL_ACCESS_TOKEN", plain, true},
      {"GH_TOKEN", plain, true},
      {"GITHUB_TOKEN", plain, true},
      {"AWS_SECRET_ACCESS_KEY", plain, true},
      {"AWS_SESSION_TOKEN", plain, true},
      {"NPM_TOKEN", plain, true},
      {"AZURE_CLIENT_SECRET", plain, true},
      {"GITLAB_TOKEN", plain, true},
      {"HF_TOKEN", plain, true},
      {"VAULT_TOKEN", plain, true},
      {"PGPASSWORD", plain, true},
      {"CARGO_REGISTRY_TOKEN", plain, true},
      {"SLACK_BOT_TOKEN", plain, true},
      {"ANTHROPIC_AUTH_TOKEN", plain, true},
      {"SERVICE_SECRET", plain, true},
      {"DB_PASSWORD", plain, true},
      // Bare names, lower case, and the endings and families other tools use.
      {"TOKEN", plain, true},
      {"PASSWORD", plain, true},
      {"API_KEY", plain, true},
      {"SECRET_KEY", plain, true},
      {"github_token", plain, true},
      {"hf_token", plain, true},
      {"npm_config__authToken", plain, true},
      {"NPM_CONFIG__AUTH", plain, true},
      {"TF_TOKEN_app_terraform_io", plain, true},
      {"BW_SESSION", plain, true},
      {"OP_SESSION_my", plain, true},
      {"GPG_PASSPHRASE", plain, true},
      {"DB_PASS", plain, true},
      {"GITHUB_PAT", plain, true},
      {"OPENAI_KEY", plain, true},
      {"AZURE_STORAGE_KEY", plain, true},
      {"AZURE_STORAGE_CONNECTION_STRING",
       "DefaultEndpointsProtocol=https;AccountName=a;AccountKey=k", true},
      {"CI_JOB_JWT", plain, true},
      {"GIT_CONFIG_KEY_0", "http.extraHeader", true},
      {"GIT_CONFIG_VALUE_0", "Authorization: Bearer withheld", true},
      {"SLACK_WEBHOOK_URL", "https://hooks.slack.com/services/T0/B0/withheld", true},
      {"SENTRY_DSN", "https://withheld@o1.ingest.sentry.io/42", true},
      // A secret word anywhere among the words of the name, split at underscores, digits and
      // changes of case, in its plural, and a password's short forms after the first word.
      {"GITHUB_TOKEN2", plain, true},
      {"OPENAI_API_KEY_2", plain, true},
      {"API_KEY_PROD", plain, true},
      {"API_KEYS", plain, true},
      {"SECRETS", plain, true},
      {"SECRET_KEY_BASE", plain, true},
      {"SSH_PRIVATE_KEY_B64", plain, true},
      {"GOOGLE_CREDENTIALS_JSON", plain, true},
      {"openaiApiKey", plain, true},
      {"OpenAIKey", plain, true},
      {"dbPassword", plain, true},
      {"DB_PWD", plain, true},
      {"SMTP_PW", plain, true},
      {"MYSQL_PWD", plain, true},
      {"AWS_ACCESS_KEY_ID", plain, true},
      {"DOCKER_AUTH_CONFIG", plain, true},
      {"PGPASSWORD", plain, true},
      {"GHTOKEN", plain, true},
      {"azureConnectionString", plain, true},
      {"CLIENT_CREDS", plain, true},
      // A qualifier and a short secret word run together into one word, in any case.
      {"SECRETKEY", plain, true},
      {"DBPASS", plain, true},
      {"APIKEY", plain, true},
      {"AUTHTOKEN", plain, true},
      {"PRIVATEKEY", plain, true},
      {"ACCESSTOKEN", plain, true},
      {"GITHUBTOKEN", plain, true},
      {"dbpass", plain, true},
      {"Secretkey", plain, true},
      {"SSHPASS", plain, true},
      {"MYSQL_ROOTPW", plain, true},
      {"AWS_ACCESSKEYS", plain, true},
      {"stripeSecretkey", plain, true},
      {"HTTP_AUTHORIZATION", plain, true},
      // A setting named as a credential inside the value: a URL's query or parameters, a
      // connection string, an option, a JSON member, and Oracle's login before its host.
      {"JDBC_URL", "jdbc:postgresql://db:5432/app?user=app&password=withheld", true},
      {"SQLSERVER_URL", "jdbc:sqlserver://db:1433;databaseName=app;user=app;password=withheld",
       true},
      {"ORACLE_URL", "jdbc:oracle:thin:app/withheld@db:1521:orcl", true},
      {"PG_CONNINFO", "host=db user=app password=withheld", true},
      {"ODBC_STRING", "Driver={PostgreSQL};Server=db;Uid=app;Pwd=withheld;", true},
      {"SIGNED_LINK", "https://bucket.example/f?X-Amz-Credential=withheld&X-Amz-Date=1", true},
      {"JAVA_TOOL_OPTIONS", "-Xmx1g -Ddb.password=withheld", true},
      {"SERVICE_ACCOUNT", R"({"type": "service_account", "private_key": "withheld"})", true},
      // The same settings pretty-printed, spaced, quoted otherwise or escaped inside a string.
      {"SERVICE_JSON", "{\n  \"type\": \"service_account\",\n  \"password\": \"withheld\"\n}",
       true},
      {"SPACED_JSON", R"({"api_key" : "withheld"})", true},
      {"TABBED_JSON", "{\r\n\t\"client_secret\"\t:\r\n\t\"withheld\"\r\n}", true},
      {"PYTHON_DICT", "{'password': 'withheld'}", true},
      {"ESCAPED_JSON", R"({"config": "{\"token\":\"withheld\"}"})", true},
      {"ADO_STRING", "Server=db; User Id=app; Password = withheld;", true},
      {"YAML_CONFIG", "database:\n  user: app\n  password: withheld\n", true},
      {"EXTRA_HEADER", "Authorization: Bearer withheld", true},
      // A URL that carries a password or a key, whatever the name.
      {"DATABASE_URL", "postgres://app:withheld@db.internal:5432/app", true},
      {"REDIS_URL", "redis://:withheld@cache:6379/0", true},
      {"PACKAGE_MIRRORS", "https://a.example/simple https://u:withheld@b.example/simple", true},
      // What commands need, and names and URLs that only resemble a credential's.
      {"PATH", valueOr("PATH", "/usr/bin:/bin"), false},
      {"HOME", valueOr("HOME", "/nonexistent"), false},
      {"LANG", "C.UTF-8", false},
      {"TERM", "xterm-256color", false},
      {"DESKTOP_SESSION", "plasma", false},
      {"TURNKEY", "yes", false},
      {"NPM_CONFIG_REGISTRY", "https://registry.npmjs.org/", false},
      {"TEAM_PAGE", "https://example.com/people/@team?from=a@b", false},
      {"TOKENIZERS_PARALLELISM", "false", false},
      {"KEYBOARD_LAYOUT", "us", false},
      {"SSH_ASKPASS", "/usr/bin/ssh-askpass", false},
      {"PW_TEST_REPORTER", "list", false},
      {"GIT_AUTHOR_NAME", "Someone", false},
      {"XAUTHORITY", "/home/someone/.Xauthority", false},
      {"GIT_SSH_COMMAND", "ssh -o StrictHostKeyChecking=no", false},
      {"LS_COLORS", "di=01;34:*.key=01;33:*.pem=01;33", false},
      {"JDBC_PLAIN", "jdbc:oracle:thin:@//db:1521/app?user=app", false},
      {"MONKEY", "yes", false},
      {"MONKEY_PATH", "/opt/monkey", false},
      {"TURKEY", "yes", false},
      {"KEYMAP", "us", false},
      {"PASSAGE_HOME", "/opt/passage", false},
      {"BYPASS", "1", false},
      {"COMPASS_DIR", "/opt/compass", false},
      {"GPG_TTY", "/dev/pts/0", false},
      {"HISTFILE", "/home/someone/.bash_history", false},
      {"XDG_SESSION_TYPE", "x11", false},
      {"XDG_CURRENT_DESKTOP", "KDE", false},
      {"OLDPWD", "/", false},
      {"PGPASSFILE", "/home/someone/.pgpass", false},
      {"APP_SETTINGS", "{\n  \"keyboard\": \"us\",\n  \"key_count\" : 2\n}", false},
      {"PROMPT_LINE", "user@host: ~/key: ", false},
  };
  std::vector<std::pair<std::string, std::optional<std::string>>> previous;
  for (const auto& variable : variables) {
    const char* value = std::getenv(variable.name.c_str());
    previous.emplace_back(variable.name,
                          value == nullptr ? std::nullopt : std::optional<std::string>(value));
    ::setenv(variable.name.c_str(), variable.value.c_str(), 1);
  }
  // Entries end in a NUL, as some values span lines.
  const auto confined = run("env -0", true);
  const auto unconfined = run("env -0", false);
  for (const auto& [name, value] : previous) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
  ASSERT_EQ(confined.exitCode, 0) << confined.standardError;
  const auto holds = [](const std::string& environment, const std::string& entry) {
    return ('\0' + environment).find('\0' + entry + '\0') != std::string::npos;
  };
  for (const auto& variable : variables) {
    SCOPED_TRACE(variable.name);
    const auto entry = variable.name + "=" + variable.value;
    EXPECT_EQ(holds(confined.standardOutput, entry), !variable.isWithheld);
    EXPECT_TRUE(holds(unconfined.standardOutput, entry));
  }
  // The shell sets its own PWD over the one it inherits, so the table cannot show it reach.
  EXPECT_FALSE(CommandConfinement::isWithheldVariable("PWD", workspace()));
}

TEST_P(CommandConfinementAttack, PlantedLinkAsBackgroundOutputFileIsNeverFollowed) {
  const auto env = directories_->environment(GetParam());
  const auto output = env->createTempDir("monitor-") + "/output.txt";
  const auto victim = outside() + "/existing";
  const auto plant = "ln -s '" + victim + "' '" + output + "'";
  EXPECT_NE(env->exec(plant, {}, nullptr).exitCode, 0) << "the app's directory is writable";
  env->appendFile(output, "from the command\n");
  EXPECT_FALSE(fs::is_symlink(output));

  // Even where a command could plant it (unconfined), the app does not follow it.
  const auto unconfined = directories_->environment(std::nullopt);
  const auto second = unconfined->createTempDir("monitor-") + "/output.txt";
  ASSERT_EQ(unconfined->exec("ln -s '" + victim + "' '" + second + "'", {}, nullptr).exitCode, 0);
  EXPECT_THROW(unconfined->appendFile(second, "from the command\n"), AgentError);
  std::ifstream existing(victim);
  std::string content((std::istreambuf_iterator<char>(existing)), {});
  EXPECT_EQ(content, "outside\n");
}

TEST_P(CommandConfinementAttack, WorkspaceScratchAndDevNullStayWritable) {
  const auto result = run(
      "touch inside && mkdir made && mv inside made/moved && rm -r made && "
      "tmp=$(mktemp) && echo x > \"$tmp\" && rm \"$tmp\" && echo quiet > /dev/null && echo done",
      true);
  EXPECT_EQ(result.exitCode, 0) << result.standardError;
  EXPECT_EQ(result.standardOutput, "done\n");
}

TEST_P(CommandConfinementAttack, ModeChangesInsideReallyHappen) {
  const struct {
    std::string name;
    std::string command;
  } cases[] = {
      {"chmod +x", "printf '#!/bin/sh\\necho ran\\n' > run.sh && chmod +x run.sh && ./run.sh"},
      {"chmod of a folder", "mkdir -p folder && chmod 700 folder && stat -c %a folder"},
      {"fchmod", "/usr/bin/python3 -c \"import os; os.fchmod(os.open('f', os.O_CREAT | "
                 "os.O_WRONLY), 0o640); print(oct(os.stat('f').st_mode & 0o777))\""},
      {"chmod in the scratch folder",
       "t=$(mktemp) && chmod 604 \"$t\" && stat -c %a \"$t\""},
  };
  const std::string expected[] = {"ran\n", "700\n", "0o640\n", "604\n"};
  // One session's commands, as each start of a sandbox is slow.
  const auto env = directories_->environment(GetParam());
  for (std::size_t index = 0; index < std::size(cases); ++index) {
    SCOPED_TRACE(cases[index].name);
    const auto result = env->exec(cases[index].command, {}, nullptr);
    EXPECT_EQ(result.exitCode, 0) << result.standardError;
    EXPECT_EQ(result.standardOutput, expected[index]);
  }
}

TEST_P(CommandConfinementAttack, ScratchFolderIsRemovedWithTheSession) {
  std::string scratch;
  {
    const auto env = directories_->environment(GetParam());
    const auto result =
        env->exec("mkdir \"$TMPDIR/left\" && ln -s '" + outside() +
                      "' \"$TMPDIR/left/out\" && printf %s \"$TMPDIR\"",
                  {}, nullptr);
    ASSERT_EQ(result.exitCode, 0) << result.standardError;
    scratch = result.standardOutput;
    ASSERT_TRUE(fs::is_directory(scratch + "/left"));
    // A call stopped part way leaves its files too.
    ExecutionEnvExecOptions options;
    options.hasTimeLimit = false;
    const auto stop = std::make_shared<brivel::platform::CancellationSignal>();
    static_cast<void>(env->execStreaming("echo x > \"$TMPDIR/partial\" && echo written; sleep 30",
                                         options, [&](std::string_view) { stop->cancel(); },
                                         stop));
    ASSERT_TRUE(fs::exists(scratch + "/partial"));
  }
  EXPECT_FALSE(fs::exists(scratch));
  EXPECT_TRUE(fs::exists(outside() + "/existing")) << "removal followed the link";
}

// Where the workspace and the app's private folder lie in the host's /tmp, which the command
// does not see, both are still there for it.
TEST_P(CommandConfinementAttack, WorkspaceAndScratchInTheHostsTmpStayReachable) {
  std::string pattern = "/tmp/brivel-confined-tmp-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const auto root = fs::canonical(pattern).string();
  fs::create_directory(root + "/workspace");
  std::ofstream(root + "/workspace/given") << "given\n";
  std::string other = "/tmp/brivel-other-XXXXXX";
  const FileDescriptor otherFile(::mkstemp(other.data()));
  ASSERT_TRUE(otherFile.isOpen());
  PosixExecutionEnvSettings settings;
  settings.temporaryDirectory = root + "/private";
  settings.confineCommands = true;
  settings.confinementMechanism = GetParam();
  const auto result =
      std::make_shared<PosixExecutionEnv>(root + "/workspace", settings)
          ->exec("cat given && echo made > made && t=$(mktemp) && echo x > \"$t\" && cat \"$t\" && "
                 "cd \"$TMPDIR\" && mkdir folder && ls /tmp",
                 {}, nullptr);
  EXPECT_EQ(result.exitCode, 0) << result.standardError;
  EXPECT_TRUE(result.standardOutput.starts_with("given\nx\n")) << result.standardOutput;
  // Landlock alone grants listing a folder for all beneath it.
  if (GetParam() == ConfinementMechanism::bubblewrap || hasOwnMountsUnderLandlock()) {
    EXPECT_EQ(result.standardOutput.find(fs::path(other).filename().string()), std::string::npos)
        << "the host's /tmp is listed: " << result.standardOutput;
  }
  EXPECT_EQ(contentOf(root + "/workspace/made"), "made\n");
  fs::remove(other);
  fs::remove_all(root);
}

TEST_P(CommandConfinementAttack, EverydayToolsStillWorkInTheWorkspace) {
  const auto result = run(
      "printf 'all:\\n\\techo built > out.txt\\n' > Makefile && make -s && cat out.txt && "
      "git init -q repo && cd repo && echo hi > f && git add f && "
      "git -c user.name=t -c user.email=t@example.com commit -q -m first && echo committed && "
      "/usr/bin/python3 -c 'import tempfile; print(open(tempfile.mkstemp()[1], \"w\").write(\"x\"))'",
      true);
  EXPECT_EQ(result.exitCode, 0) << result.standardOutput << result.standardError;
  EXPECT_EQ(result.standardOutput, "built\ncommitted\n1\n");
}

INSTANTIATE_TEST_SUITE_P(Mechanisms, CommandConfinementAttack,
                         ::testing::ValuesIn(kConfinementMechanisms), mechanismName);

}  // namespace
}  // namespace brivel::agent
