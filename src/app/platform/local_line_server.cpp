#include "app/platform/local_line_server.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

#include "platform/file/file_descriptor.hpp"

namespace brivel::app {

namespace {

using Clock = std::chrono::steady_clock;

/// The address of `path`; none when it is too long for one.
std::optional<sockaddr_un> addressOf(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const auto& text = path.native();
  if (text.empty() || text.size() >= sizeof(address.sun_path)) return std::nullopt;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

bool isPeerThisUser(int descriptor) {
#ifdef SO_PEERCRED
  ucred credentials{};
  socklen_t length = sizeof(credentials);
  if (getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
  return credentials.uid == getuid();
#else
  // Elsewhere the owner-only folder is the guard.
  (void)descriptor;
  return true;
#endif
}

#ifdef __linux__
int streamSocket() { return ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0); }

int acceptPeer(int listening) {
  return ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
}
#else
/// `descriptor` made non-blocking and closed on exec, which elsewhere cannot be asked for as
/// a socket is made; -1 (errno set) when that fails.
int nonBlockingClosedOnExec(int descriptor) {
  if (descriptor < 0) return descriptor;
  const int flags = ::fcntl(descriptor, F_GETFL);
  if (flags < 0 || ::fcntl(descriptor, F_SETFL, flags | O_NONBLOCK) != 0 ||
      ::fcntl(descriptor, F_SETFD, FD_CLOEXEC) != 0) {
    const int error = errno;
    ::close(descriptor);
    errno = error;
    return -1;
  }
  int noSignal = 1;
  ::setsockopt(descriptor, SOL_SOCKET, SO_NOSIGPIPE, &noSignal, sizeof(noSignal));
  return descriptor;
}

int streamSocket() { return nonBlockingClosedOnExec(::socket(AF_UNIX, SOCK_STREAM, 0)); }

int acceptPeer(int listening) {
  return nonBlockingClosedOnExec(::accept(listening, nullptr, nullptr));
}
#endif

#ifdef MSG_NOSIGNAL
constexpr int kSendWithoutSignal = MSG_NOSIGNAL;
#else
// The socket itself is set not to raise SIGPIPE (SO_NOSIGPIPE).
constexpr int kSendWithoutSignal = 0;
#endif

/// How long the server stops taking connections when the process has no descriptor left for
/// one: the waiting connection keeps the listening socket readable, so it would spin.
constexpr int kDescriptorsExhaustedPauseMs = 200;

/// Waits until `descriptor` is ready for `events` or `deadline` passes; false on the latter.
bool waitFor(int descriptor, short events, Clock::time_point deadline) {
  while (true) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd entry{descriptor, events, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(left));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

}  // namespace

struct LocalLineServer::Peer {
  std::string buffer;
  QSocketNotifier* notifier = nullptr;
};

LocalLineServer::LocalLineServer(std::size_t maxLineBytes, LineHandler onLine)
    : maxLineBytes_(maxLineBytes), onLine_(std::move(onLine)) {}

LocalLineServer::~LocalLineServer() {
  for (auto& [descriptor, peer] : peers_) {
    delete peer->notifier;
    ::close(descriptor);
  }
  listening_.reset();
  if (descriptor_ < 0) return;
  ::close(descriptor_);
  ::unlink(path_.c_str());
}

std::optional<std::string> LocalLineServer::listen(const std::filesystem::path& path) {
  if (descriptor_ >= 0) return "already listening";
  // Made under another name, narrowed to its owner and only then renamed into place: nobody
  // ever finds a wider socket at the path, and a socket left there by a server that died is
  // replaced in one step.
  std::string stagingName = ".";
  stagingName += path.filename().native();
  stagingName += '.';
  stagingName += std::to_string(getpid());
  const auto staging = path.parent_path() / stagingName;
  const auto address = addressOf(staging);
  if (!address || !addressOf(path)) return "the socket path " + path.string() + " is too long";
  platform::FileDescriptor socket(streamSocket());
  if (!socket.isOpen()) return std::string("cannot make a socket: ") + std::strerror(errno);
  ::unlink(staging.c_str());
  if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0) {
    return "cannot make " + path.string() + ": " + std::strerror(errno);
  }
  const bool isReady = ::chmod(staging.c_str(), S_IRUSR | S_IWUSR) == 0 &&
                       ::listen(socket.get(), SOMAXCONN) == 0 &&
                       ::rename(staging.c_str(), path.c_str()) == 0;
  if (!isReady) {
    const int error = errno;
    ::unlink(staging.c_str());
    return "cannot make " + path.string() + ": " + std::strerror(error);
  }
  path_ = path;
  descriptor_ = socket.release();
  listening_ = std::make_unique<QSocketNotifier>(descriptor_, QSocketNotifier::Read);
  QObject::connect(listening_.get(), &QSocketNotifier::activated, listening_.get(),
                   [this] { acceptPeers(); });
  return std::nullopt;
}

void LocalLineServer::acceptPeers() {
  while (true) {
    const int descriptor = acceptPeer(descriptor_);
    if (descriptor < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EMFILE || errno == ENFILE) {
        listening_->setEnabled(false);
        QTimer::singleShot(kDescriptorsExhaustedPauseMs, listening_.get(),
                           [notifier = listening_.get()] { notifier->setEnabled(true); });
      }
      return;
    }
    if (!isPeerThisUser(descriptor)) {
      ::close(descriptor);
      continue;
    }
    auto peer = std::make_unique<Peer>();
    peer->notifier = new QSocketNotifier(descriptor, QSocketNotifier::Read);
    QObject::connect(peer->notifier, &QSocketNotifier::activated, peer->notifier,
                     [this, descriptor] { readPeer(descriptor); });
    peers_.emplace(descriptor, std::move(peer));
  }
}

void LocalLineServer::readPeer(int descriptor) {
  const auto found = peers_.find(descriptor);
  if (found == peers_.end()) return;
  auto& buffer = found->second->buffer;
  char chunk[4096];
  while (true) {
    const auto count = ::read(descriptor, chunk, sizeof chunk);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (count <= 0) {
      // Gone before its line end: nothing it sent counts.
      dropPeer(descriptor);
      return;
    }
    buffer.append(chunk, static_cast<std::size_t>(count));
    if (buffer.find('\n') != std::string::npos || buffer.size() > maxLineBytes_) break;
  }
  const auto end = buffer.find('\n');
  if (end == std::string::npos && buffer.size() <= maxLineBytes_) return;
  // Whole or too long, the connection has said all it may.
  std::optional<std::string> line;
  if (end != std::string::npos && end <= maxLineBytes_) line = buffer.substr(0, end);
  dropPeer(descriptor);
  if (line) onLine_(*line);
}

void LocalLineServer::dropPeer(int descriptor) {
  const auto found = peers_.find(descriptor);
  if (found == peers_.end()) return;
  // Called from the notifier's own signal, so it goes once that has returned.
  found->second->notifier->setEnabled(false);
  found->second->notifier->deleteLater();
  ::close(descriptor);
  peers_.erase(found);
}

bool LocalLineServer::send(const std::filesystem::path& path, const std::string& line,
                           int timeoutMs) {
  const auto address = addressOf(path);
  if (!address) return false;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  platform::FileDescriptor socket(streamSocket());
  if (!socket.isOpen()) return false;
  while (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) !=
         0) {
    if (errno == EISCONN) break;
    // A server whose queue of connections is full is tried again until the time is up.
    if (errno != EINTR && errno != EAGAIN) return false;
    if (errno == EAGAIN) {
      if (Clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  const auto text = line + "\n";
  std::size_t written = 0;
  while (written < text.size()) {
    const auto count =
        ::send(socket.get(), text.data() + written, text.size() - written, kSendWithoutSignal);
    if (count > 0) {
      written += static_cast<std::size_t>(count);
    } else if (count < 0 && errno == EINTR) {
      continue;
    } else if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!waitFor(socket.get(), POLLOUT, deadline)) return false;
    } else {
      return false;
    }
  }
  // The server closes the connection once it has the whole line; what it says is nothing. One
  // that closes it with the line unread (a server that stops listening drops the connections
  // it has not taken yet) resets it instead. A server that is merely busy past the time limit
  // has the line waiting and reads it when it comes to it.
  char ignored[64];
  while (waitFor(socket.get(), POLLIN, deadline)) {
    const auto count = ::read(socket.get(), ignored, sizeof ignored);
    if (count == 0) return true;
    if (count < 0 && errno != EINTR && errno != EAGAIN) return false;
  }
  return true;
}

}  // namespace brivel::app
