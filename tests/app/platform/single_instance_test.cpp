#include "app/platform/single_instance.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QApplication>
#include <QTest>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <thread>

#include "agent/env/private_temp_directory.hpp"
#include "app/platform/with_application.hpp"
#include "support/answer_bound.hpp"

namespace brivel::app {
namespace {

namespace fs = std::filesystem;

/// A plain socket connected to the server at `path`, or -1.
int connectedPeer(const fs::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket >= 0 &&
      ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
    return socket;
  }
  if (socket >= 0) ::close(socket);
  return -1;
}

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ensureApplication();
    // A short name of its own, in any process: a socket's path has room for about a hundred
    // bytes, and the temporary folder may take much of it.
    auto pattern = (fs::temp_directory_path() / "brivel-si-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << pattern;
    root_ = pattern;
    fs::create_directories(root_ / "home");
    // A longer path would be cut short where the tests bind their own servers, and a start
    // would then wait for a line that never comes.
    ASSERT_LT(socketPath().native().size(), sizeof(sockaddr_un::sun_path))
        << "the temporary folder's path leaves no room for a socket's";
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path socketPath() const { return root_ / "run" / "instance.sock"; }
  fs::path store() const { return root_ / "home" / ".brivel"; }

  /// Forwards `message` from another thread, as a second start would, and waits (bounded) for
  /// the running instance to take it.
  bool forwardFromAnotherStart(const std::string& message, const std::vector<std::string>& got) {
    return forwardFromAnotherStart(message, got, socketPath());
  }
  bool forwardFromAnotherStart(const std::string& message, const std::vector<std::string>& got,
                               const fs::path& path) {
    bool forwarded = false;
    std::thread second(
        [&] { forwarded = SingleInstance(store(), path).forwardToRunning(message); });
    const auto before = got.size();
    EXPECT_TRUE(QTest::qWaitFor([&] { return got.size() > before; }, test_support::kAnswerBoundMs));
    second.join();
    return forwarded;
  }

  fs::path root_;
};

TEST_F(SingleInstanceTest, ASecondStartHandsItsLinkToTheFirst) {
  std::vector<std::string> got;
  SingleInstance first(store(), socketPath());
  ASSERT_EQ(first.listen([&got](const std::string& message) { got.push_back(message); }),
            std::nullopt);
  struct stat info {};
  ASSERT_EQ(stat(socketPath().parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(stat(socketPath().c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  EXPECT_TRUE(forwardFromAnotherStart("brivel://auth/callback?code=1", got));
  EXPECT_TRUE(forwardFromAnotherStart("", got));
  EXPECT_EQ(got, (std::vector<std::string>{"brivel://auth/callback?code=1", ""}));
}

TEST_F(SingleInstanceTest, WithNobodyRunningTheStartBecomesTheInstance) {
  EXPECT_FALSE(SingleInstance(store(), socketPath()).forwardToRunning("brivel://auth", 200));
  // A socket file left by an instance that died is taken over.
  fs::create_directories(socketPath().parent_path());
  fs::permissions(socketPath().parent_path(), fs::perms::owner_all);
  { std::ofstream(socketPath()) << ""; }
  // So is the address it wrote, naming a socket nobody listens on.
  fs::create_directories(store());
  {
    std::ofstream(store() / "instance.address")
        << (root_ / "gone" / "instance.sock").string() << "\n";
  }
  EXPECT_FALSE(SingleInstance(store(), socketPath()).forwardToRunning("brivel://auth", 200));
  SingleInstance instance(store(), socketPath());
  EXPECT_EQ(instance.listen([](const std::string&) {}), std::nullopt);
}

TEST_F(SingleInstanceTest, ALiveInstanceKeepsItsSocket) {
  std::vector<std::string> got;
  SingleInstance first(store(), socketPath());
  ASSERT_EQ(first.listen([&got](const std::string& message) { got.push_back(message); }),
            std::nullopt);
  SingleInstance second(store(), socketPath());
  const auto problem = second.listen([](const std::string&) {});
  ASSERT_TRUE(problem);
  EXPECT_NE(problem->find("another instance is running"), std::string::npos);
  // The first still takes links.
  EXPECT_TRUE(forwardFromAnotherStart("brivel://auth", got));
  EXPECT_EQ(got, std::vector<std::string>{"brivel://auth"});
}

// Two starts at once: the one that claims first is the instance before it listens, so the
// other cannot become a second app; it hands its link over once the first listens.
TEST_F(SingleInstanceTest, AClaimMadeBeforeStartingKeepsARivalStartOut) {
  SingleInstance first(store(), socketPath());
  SingleInstance rival(store(), socketPath());
  ASSERT_EQ(first.claim(), SingleInstance::Claim::taken);
  EXPECT_EQ(rival.claim(), SingleInstance::Claim::heldByAnother);
  EXPECT_FALSE(rival.forwardToRunning("brivel://auth", 200));

  std::vector<std::string> got;
  ASSERT_EQ(first.listen([&got](const std::string& message) { got.push_back(message); }),
            std::nullopt);
  EXPECT_TRUE(forwardFromAnotherStart("brivel://auth", got));
  EXPECT_EQ(got, std::vector<std::string>{"brivel://auth"});
}

// The app's event loop has ended as it quits, so links handed to it now would never be shown:
// it stops listening at once, and a later start finds nobody to hand its link to. It keeps the
// lock (its sessions may still be saved) until it goes; the later start waits for that and then
// is the instance itself.
TEST_F(SingleInstanceTest, ALaterStartWaitsOutAQuittingInstanceAndTakesItsPlace) {
  auto quitting = std::make_unique<SingleInstance>(store(), socketPath());
  std::vector<std::string> got;
  ASSERT_EQ(quitting->listen([&got](const std::string& message) { got.push_back(message); }),
            std::nullopt);
  quitting->stopListening();

  EXPECT_FALSE(SingleInstance(store(), socketPath()).forwardToRunning("brivel://auth"));
  EXPECT_EQ(SingleInstance(store(), socketPath()).claim(), SingleInstance::Claim::heldByAnother);

  SingleInstance later(store(), socketPath());
  std::promise<SingleInstance::Start> started;
  std::thread start(
      [&] { started.set_value(later.handOverOrClaim("brivel://auth", std::chrono::hours(1))); });
  quitting.reset();
  const auto result = started.get_future().get();
  start.join();
  EXPECT_EQ(result, SingleInstance::Start::asTheInstance);
  EXPECT_TRUE(got.empty());
  ASSERT_EQ(later.listen([&got](const std::string& message) { got.push_back(message); }),
            std::nullopt);
  EXPECT_TRUE(forwardFromAnotherStart("brivel://after", got));
  EXPECT_EQ(got, std::vector<std::string>{"brivel://after"});
}

// Only a server that read the line took it: one that goes away with the line still unread (an
// instance that stopped listening drops the connections it had not taken yet) tells the start,
// which then does not exit as if it had handed its link over.
TEST_F(SingleInstanceTest, ALineTheServerDropsUnreadIsNotHandedOver) {
  fs::create_directories(socketPath().parent_path());
  fs::permissions(socketPath().parent_path(), fs::perms::owner_all);
  const struct {
    const char* name;
    bool readsTheLine;
  } servers[] = {{"reads the line, then hangs up", true}, {"hangs up with it unread", false}};
  for (const auto& server : servers) {
    SCOPED_TRACE(server.name);
    fs::remove(socketPath());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath().c_str(), sizeof(address.sun_path) - 1);
    const int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listening, 0);
    ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(listening, 4), 0);

    std::promise<bool> forwarded;
    std::thread start([&] {
      forwarded.set_value(
          SingleInstance(store(), socketPath()).forwardToRunning("brivel://auth", 600'000));
    });
    // The line has arrived before the server decides.
    std::string line;
    const int peer = ::accept(listening, nullptr, nullptr);
    EXPECT_GE(peer, 0);
    if (peer >= 0 && server.readsTheLine) {
      char byte = 0;
      while (::read(peer, &byte, 1) == 1 && byte != '\n') line += byte;
    } else if (peer >= 0) {
      pollfd readable{peer, POLLIN, 0};
      EXPECT_EQ(::poll(&readable, 1, -1), 1);
    }
    if (peer >= 0) ::close(peer);
    ::close(listening);
    EXPECT_EQ(forwarded.get_future().get(), server.readsTheLine);
    start.join();
    if (server.readsTheLine) {
      EXPECT_EQ(line, "brivel://auth");
    }
  }
}

TEST_F(SingleInstanceTest, AFolderOthersCanEnterIsRefused) {
  fs::create_directories(socketPath().parent_path());
  fs::permissions(socketPath().parent_path(), fs::perms::owner_all | fs::perms::others_exec);
  SingleInstance instance(store(), socketPath());
  const auto problem = instance.listen([](const std::string&) {});
  ASSERT_TRUE(problem);
  EXPECT_NE(problem->find("open to other users"), std::string::npos);
  EXPECT_FALSE(instance.forwardToRunning("brivel://auth", 200));
  // The lock lives in the store, so this start still keeps rivals out while it runs unheard.
  EXPECT_EQ(instance.claim(), SingleInstance::Claim::taken);
}

TEST_F(SingleInstanceTest, AStoreOthersCanWriteToHoldsNoLock) {
  fs::create_directories(store());
  fs::permissions(store(), fs::perms::owner_all | fs::perms::others_all);
  EXPECT_EQ(SingleInstance(store(), socketPath()).claim(), SingleInstance::Claim::unavailable);
}

/// Sets (or, with none, removes) an environment variable for its lifetime.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* previous = std::getenv(name)) previous_ = previous;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
  ~ScopedEnvironment() {
    if (previous_) {
      ::setenv(name_, previous_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> previous_;
};

// Without a runtime folder the socket and its lock live in the temporary folder, where the
// engine sweeps its own folder of day-old items: a sweep must not let a later start take the
// running instance's place.
TEST_F(SingleInstanceTest, AStartADayLaterStillFindsTheRunningInstance) {
  const ScopedEnvironment runtime("XDG_RUNTIME_DIR", std::nullopt);
  const ScopedEnvironment temporary("TMPDIR", root_.string());
  const auto path = SingleInstance::defaultSocketPath();
  std::vector<std::string> got;
  SingleInstance first(store(), path);
  ASSERT_EQ(first.listen([&got](const std::string& message) { got.push_back(message); }),
            std::nullopt);
  // Everything the instance made is two days old by the time the engine sweeps.
  const timespec twoDaysAgo{::time(nullptr) - 2 * 24 * 60 * 60, 0};
  const timespec times[2] = {twoDaysAgo, twoDaysAgo};
  for (const auto& item : fs::recursive_directory_iterator(root_)) {
    ASSERT_EQ(::utimensat(AT_FDCWD, item.path().c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  }
  agent::PrivateTempDirectory("").removeItemsOlderThan(std::chrono::hours(24));

  EXPECT_TRUE(fs::exists(fs::symlink_status(path)));
  SingleInstance second(store(), path);
  const auto problem = second.listen([](const std::string&) {});
  ASSERT_TRUE(problem);
  EXPECT_NE(problem->find("another instance is running"), std::string::npos);
  EXPECT_TRUE(forwardFromAnotherStart("brivel://auth", got, path));
  EXPECT_EQ(got, std::vector<std::string>{"brivel://auth"});
}

// A desktop start (with a runtime folder) and a terminal start (without one, or with another
// temporary folder) pick different sockets, yet guard one store: one is the instance, and the
// other finds its socket and hands over.
TEST_F(SingleInstanceTest, OneInstancePerStoreInAnyEnvironment) {
  using Environment = std::pair<std::optional<std::string>, std::string>;  // runtime, temporary
  fs::create_directories(root_ / "rt");
  fs::permissions(root_ / "rt", fs::perms::owner_all);
  for (const auto& folder : {"ta", "tb"}) fs::create_directories(root_ / folder);
  const struct {
    const char* name;
    Environment first;
    Environment second;
  } cases[] = {
      {"desktop, then terminal",
       {(root_ / "rt").string(), (root_ / "ta").string()},
       {std::nullopt, (root_ / "ta").string()}},
      {"terminal, then desktop",
       {std::nullopt, (root_ / "ta").string()},
       {(root_ / "rt").string(), (root_ / "ta").string()}},
      {"two temporary folders",
       {std::nullopt, (root_ / "ta").string()},
       {std::nullopt, (root_ / "tb").string()}},
  };
  const auto socketIn = [](const Environment& environment) {
    const ScopedEnvironment runtime("XDG_RUNTIME_DIR", environment.first);
    const ScopedEnvironment temporary("TMPDIR", environment.second);
    return SingleInstance::defaultSocketPath();
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto firstSocket = socketIn(c.first);
    const auto secondSocket = socketIn(c.second);
    ASSERT_NE(firstSocket, secondSocket);
    std::vector<std::string> got;
    SingleInstance first(store(), firstSocket);
    ASSERT_EQ(first.listen([&got](const std::string& message) { got.push_back(message); }),
              std::nullopt);
    SingleInstance second(store(), secondSocket);
    EXPECT_EQ(second.claim(), SingleInstance::Claim::heldByAnother);
    EXPECT_TRUE(forwardFromAnotherStart("brivel://auth", got, secondSocket));
    EXPECT_EQ(got, std::vector<std::string>{"brivel://auth"});
  }
}

// systemd-tmpfiles skips a folder someone holds a lock on when it ages the temporary folder;
// without one, a long-running instance's socket would be removed under it.
TEST_F(SingleInstanceTest, TheSocketFolderIsLockedWhileTheInstanceRuns) {
  const auto isLockedByAnother = [this] {
    const int folder = ::open(socketPath().parent_path().c_str(), O_RDONLY | O_DIRECTORY);
    EXPECT_GE(folder, 0);
    const bool isLocked = ::flock(folder, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(folder);
    return isLocked;
  };
  {
    SingleInstance instance(store(), socketPath());
    ASSERT_EQ(instance.listen([](const std::string&) {}), std::nullopt);
    EXPECT_TRUE(isLockedByAnother());
  }
  EXPECT_FALSE(isLockedByAnother());
}

TEST_F(SingleInstanceTest, AnOverlongMessageIsDropped) {
  std::vector<std::string> got;
  SingleInstance first(store(), socketPath());
  ASSERT_EQ(first.listen([&got](const std::string& message) { got.push_back(message); }),
            std::nullopt);
  EXPECT_FALSE(SingleInstance(store(), socketPath())
                   .forwardToRunning(std::string(SingleInstance::kMaxMessageBytes + 1, 'a')));

  // Raw peers: one that sends past the limit without a line end is cut off unheard, as is
  // one that hangs up before its line end.
  const struct {
    const char* name;
    std::string bytes;
    bool hangsUp;
  } peers[] = {
      {"past the limit", std::string(SingleInstance::kMaxMessageBytes + 10, 'b'), false},
      {"hangs up early", "brivel://auth", true},
  };
  for (const auto& peer : peers) {
    SCOPED_TRACE(peer.name);
    std::atomic<bool> closed{false};
    std::thread raw([&] {
      const int socket = connectedPeer(socketPath());
      if (socket < 0) return;
      EXPECT_EQ(::send(socket, peer.bytes.data(), peer.bytes.size(), MSG_NOSIGNAL),
                static_cast<ssize_t>(peer.bytes.size()));
      if (peer.hangsUp) ::shutdown(socket, SHUT_WR);
      // The instance closes its end: the read ends without a byte.
      timeval limit{test_support::kAnswerBound.count(), 0};
      ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
      char byte = 0;
      closed = ::read(socket, &byte, 1) == 0;
      ::close(socket);
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return closed.load(); }, test_support::kAnswerBoundMs));
    raw.join();
  }
  // The instance still takes a whole line afterwards.
  EXPECT_TRUE(forwardFromAnotherStart("brivel://after", got));
  EXPECT_EQ(got, std::vector<std::string>{"brivel://after"});
}

TEST_F(SingleInstanceTest, ASocketPathTooLongForTheSystemIsRefused) {
  const auto folder = root_ / std::string(120, 's');
  SingleInstance instance(store(), folder / "instance.sock");
  const auto problem = instance.listen([](const std::string&) {});
  ASSERT_TRUE(problem);
  EXPECT_NE(problem->find("too long"), std::string::npos);
  EXPECT_FALSE(instance.forwardToRunning("brivel://auth", 200));
}

}  // namespace
}  // namespace brivel::app
