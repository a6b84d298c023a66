#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

class QSocketNotifier;

namespace brivel::app {

/// A Unix socket that takes one line from each peer of this user, over Qt's event loop. Plain
/// sockets and QtCore's notifiers: Qt Network and all it loads would cost every start of the
/// app the time of loading them, for a socket a later start writes one line to. Main thread
/// only; `send` may be called from any thread.
class LocalLineServer {
 public:
  /// Gets a peer's line, without its line end.
  using LineHandler = std::function<void(const std::string& line)>;

  /// Lines of more than `maxLineBytes` bytes are dropped, and their peer cut off.
  LocalLineServer(std::size_t maxLineBytes, LineHandler onLine);
  /// Stops listening and removes the socket it made.
  ~LocalLineServer();

  LocalLineServer(const LocalLineServer&) = delete;
  LocalLineServer& operator=(const LocalLineServer&) = delete;

  /// Listens at `path`, taking the place of whatever socket is there: the caller has made sure
  /// no live server uses it. The socket is owner-only from the moment it has that name. The
  /// reason when it cannot.
  [[nodiscard]] std::optional<std::string> listen(const std::filesystem::path& path);

  /// Writes `line` and a line end to the server at `path`, then waits for it to close the
  /// connection; true when the whole line was written within `timeoutMs` and the server did not
  /// then drop it unread. A server that goes away (or stops listening) with the line still
  /// waiting resets the connection: nobody took it.
  [[nodiscard]] static bool send(const std::filesystem::path& path, const std::string& line,
                                 int timeoutMs);

 private:
  struct Peer;

  void acceptPeers();
  void readPeer(int descriptor);
  void dropPeer(int descriptor);

  std::size_t maxLineBytes_;
  LineHandler onLine_;
  std::filesystem::path path_;
  int descriptor_ = -1;
  std::unique_ptr<QSocketNotifier> listening_;
  std::map<int, std::unique_ptr<Peer>> peers_;
};

}  // namespace brivel::app
