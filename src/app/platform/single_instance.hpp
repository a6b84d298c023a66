#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace brivel::app {

class LocalLineServer;

/// Keeps one running app per store: a second start hands its URL to the first over a local
/// socket and exits. The lock that picks the instance lives in the store folder it guards, so
/// starts with different runtime or temporary folders still contend for it; the instance writes
/// where its socket is beside that lock, so a later start finds it from any environment. The
/// socket lives in a folder only the user can enter, is made owner-only, and a peer of another
/// user is dropped, so no other account can push links into the app. Main thread only.
class SingleInstance {
 public:
  /// What a second start hands over: its link, or the empty text to bring a window forward.
  using MessageHandler = std::function<void(const std::string& message)>;
  /// The most a message may be; a longer one is dropped.
  static constexpr std::size_t kMaxMessageBytes = 4096;

  /// `storeFolder` is the folder of the sessions this instance guards ("~/.brivel"); it is made
  /// owner-only when missing.
  SingleInstance(std::filesystem::path storeFolder, std::filesystem::path socketPath);
  ~SingleInstance();

  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  /// "<runtime>/brivel/instance.sock", where <runtime> is $XDG_RUNTIME_DIR when absolute, else
  /// a "brivel-instance-<uid>" folder in the temporary folder, which the engine does not sweep
  /// (and which the instance holds locked against systemd-tmpfiles while it runs).
  [[nodiscard]] static std::filesystem::path defaultSocketPath();

  /// Hands `message` to a running instance, at the socket the instance wrote beside the lock
  /// (or, with none written, at this start's own socket path); true when one took it within
  /// the time limit.
  [[nodiscard]] bool forwardToRunning(const std::string& message, int timeoutMs = 2000) const;

  /// Whether this start holds the lock that makes it the instance.
  enum class Claim { taken, heldByAnother, unavailable };

  /// Takes that lock, held for the instance's life. Taken before the app starts, it keeps a
  /// second start made at the same moment from becoming a second app over the same sessions:
  /// that start finds the lock held and hands its link over once this one listens.
  [[nodiscard]] Claim claim();

  /// How a start goes on: it handed its link to the running instance (and exits), it is the
  /// instance, or it runs without the lock (it cannot be had, or its holder never listened nor
  /// went within the patience given).
  enum class Start { handedOver, asTheInstance, withoutTheLock };

  /// Hands `link` to the running instance if one takes it; else claims the lock, waiting up to
  /// `patience` while another start holds it: a start made at the same moment that has not
  /// listened yet (the link goes to it once it does), or an instance that is quitting, which
  /// keeps the lock until its process ends (this start then becomes the instance).
  [[nodiscard]] Start handOverOrClaim(const std::string& link, std::chrono::milliseconds patience);

  /// Becomes the running instance (claiming first if not yet done); `onMessage` gets what later
  /// starts hand over. Returns the reason when it cannot (another instance, an unsafe socket
  /// folder, a socket it cannot make).
  [[nodiscard]] std::optional<std::string> listen(MessageHandler onMessage);

  /// Takes no more links, as the app begins to quit: its event loop, which took them, has ended,
  /// and a later start must not hand its link to an instance that will never show it. Such a
  /// start finds no instance to hand over to and waits for the lock, which is kept (sessions
  /// may still be saved) until this object goes.
  void stopListening();

  [[nodiscard]] const std::filesystem::path& socketPath() const noexcept { return socketPath_; }

 private:
  [[nodiscard]] std::filesystem::path lockPath() const;
  [[nodiscard]] std::filesystem::path addressPath() const;
  [[nodiscard]] std::filesystem::path runningSocketPath() const;
  [[nodiscard]] bool writeAddress() const;

  std::filesystem::path storeFolder_;
  std::filesystem::path socketPath_;
  std::unique_ptr<LocalLineServer> server_;
  int lockDescriptor_ = -1;
  // A lock on the socket's folder makes systemd-tmpfiles skip it when it ages the temporary
  // folder, so a long-running instance keeps its socket.
  int socketFolderDescriptor_ = -1;
  bool hasWrittenAddress_ = false;
};

}  // namespace brivel::app
