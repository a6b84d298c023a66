#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace brivel::platform::http_test {

/// A keep-alive HTTP/1.1 server on 127.0.0.1 that answers the first request of each
/// connection with a 200 and then drops the connection as a server does with one it holds
/// idle too long or loses in a restart: at once after answering, or only when the client sends
/// its next request there, which then goes unanswered (read whole, or cut off as it arrives). The drop is a plain close (on the next
/// request: once the request is read) or a reset (on the next request: before reading it).
/// Serves one connection at a time on a thread of its own, for the lifetime of the object.
class IdleClosingServer {
 public:
  enum class Drop { afterAnswer, onNextRequest };
  enum class Ending { close, reset };

  IdleClosingServer(Drop drop, Ending ending) : drop_(drop), ending_(ending) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A small window keeps a large body from fitting into the buffers at once: the client is
    // still sending it when a reset comes.
    const int receiveBuffer = 4096;
    ::setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 8) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::pipe2(wake_, O_CLOEXEC) != 0) {
      throw std::runtime_error("could not start the idle-closing server");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }

  ~IdleClosingServer() {
    (void)::write(wake_[1], "x", 1);
    thread_.join();
    for (const int connection : kept_) ::close(connection);
    ::close(listener_);
    ::close(wake_[0]);
    ::close(wake_[1]);
  }

  IdleClosingServer(const IdleClosingServer&) = delete;
  IdleClosingServer& operator=(const IdleClosingServer&) = delete;

  [[nodiscard]] std::string url() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/v1/messages";
  }
  /// The requests answered, one per connection.
  [[nodiscard]] int answered() const { return answered_; }
  /// The requests that came on a kept connection and were dropped unanswered.
  [[nodiscard]] int dropped() const { return dropped_; }
  /// Waits until the server has dropped `count` connections after answering on them, so the
  /// client meets a connection the server has closed, not one it is closing.
  void waitForDropsAfterAnswer(int count) {
    std::unique_lock lock(mutex_);
    dropChanged_.wait(lock, [&] { return dropsAfterAnswer_ >= count; });
  }

 private:
  // Reads one request, its body included; false when the client closed first.
  static bool readRequest(int connection) {
    std::string data;
    char buffer[4096];
    std::size_t bodyLength = 0;
    std::size_t headEnd = std::string::npos;
    while (headEnd == std::string::npos || data.size() < headEnd + 4 + bodyLength) {
      const auto count = ::read(connection, buffer, sizeof(buffer));
      if (count <= 0) return false;
      data.append(buffer, static_cast<std::size_t>(count));
      if (headEnd != std::string::npos) continue;
      headEnd = data.find("\r\n\r\n");
      if (headEnd == std::string::npos) continue;
      constexpr std::string_view kLength = "Content-Length: ";
      if (const auto at = data.find(kLength); at != std::string::npos && at < headEnd) {
        bodyLength = std::stoul(data.substr(at + kLength.size()));
      }
    }
    return true;
  }

  void end(int connection) const {
    if (ending_ == Ending::reset) {
      const linger abort{1, 0};
      ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
    }
    ::close(connection);
  }

  void serve() {
    while (true) {
      std::vector<pollfd> watched{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
      for (const int connection : kept_) watched.push_back({connection, POLLIN, 0});
      if (::poll(watched.data(), watched.size(), -1) < 0) return;
      if (watched[0].revents != 0) return;
      for (std::size_t index = 2; index < watched.size(); ++index) {
        if (watched[index].revents == 0) continue;
        // The client took this connection up again: the request is lost with it. A reset
        // comes once the request has begun to arrive, so a large body meets it halfway out.
        if (ending_ == Ending::close) {
          (void)readRequest(watched[index].fd);
        } else {
          char start[512];
          (void)::read(watched[index].fd, start, sizeof(start));
        }
        ++dropped_;
        end(watched[index].fd);
        std::erase(kept_, watched[index].fd);
      }
      if (watched[1].revents == 0) continue;
      const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      if (!readRequest(connection)) {
        ::close(connection);
        continue;
      }
      // Counted before the reply goes, so the client never sees an answer not yet counted.
      ++answered_;
      constexpr std::string_view kReply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
      (void)::write(connection, kReply.data(), kReply.size());
      if (drop_ == Drop::afterAnswer) {
        end(connection);
        {
          std::scoped_lock lock(mutex_);
          ++dropsAfterAnswer_;
        }
        dropChanged_.notify_all();
      } else {
        kept_.push_back(connection);
      }
    }
  }

  Drop drop_;
  Ending ending_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  int port_ = 0;
  std::vector<int> kept_;  // touched by the serving thread only, until it is joined
  std::atomic<int> answered_ = 0;
  std::atomic<int> dropped_ = 0;
  std::mutex mutex_;
  std::condition_variable dropChanged_;
  int dropsAfterAnswer_ = 0;  // guarded by mutex_
  std::thread thread_;
};

}  // namespace brivel::platform::http_test
