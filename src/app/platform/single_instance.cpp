#include "app/platform/single_instance.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>
#include <utility>

#include "app/platform/local_line_server.hpp"

namespace brivel::app {

namespace {

/// Checks that `folder` is a real folder of this user that nobody else can enter; a folder
/// someone else prepared could hold their socket in our name.
std::optional<std::string> unsafeFolderProblem(const std::filesystem::path& folder) {
  struct stat info {};
  if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return folder.string() + " is not a folder";
  }
  if (info.st_uid != getuid() || (info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    return folder.string() + " is open to other users";
  }
  return std::nullopt;
}

/// Makes `folder` if needed and checks it as above.
std::optional<std::string> securedFolderProblem(const std::filesystem::path& folder) {
  if (mkdir(folder.c_str(), S_IRWXU) != 0 && errno != EEXIST) {
    return "cannot make " + folder.string();
  }
  return unsafeFolderProblem(folder);
}

/// Whether the store folder can hold the instance lock: ours, and nobody else can plant files
/// in it. It may be a link (a store moved to another disk); an earlier version may have left it
/// readable to others, which the app narrows once it starts.
bool isUsableStoreFolder(const std::filesystem::path& folder) {
  if (mkdir(folder.c_str(), S_IRWXU) != 0 && errno != EEXIST) return false;
  struct stat info {};
  return stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == getuid() &&
         (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

/// The socket path a running instance wrote, if the file is there and plainly ours.
std::optional<std::filesystem::path> readAddress(const std::filesystem::path& file) {
  const int descriptor = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (descriptor < 0) return std::nullopt;
  struct stat info {};
  std::string text(SingleInstance::kMaxMessageBytes, '\0');
  ssize_t length = -1;
  if (fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == getuid()) {
    length = ::read(descriptor, text.data(), text.size());
  }
  ::close(descriptor);
  if (length <= 0) return std::nullopt;
  text.resize(static_cast<std::size_t>(length));
  if (text.back() != '\n') return std::nullopt;
  text.pop_back();
  std::filesystem::path path(text);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

}  // namespace

SingleInstance::SingleInstance(std::filesystem::path storeFolder, std::filesystem::path socketPath)
    : storeFolder_(std::move(storeFolder)), socketPath_(std::move(socketPath)) {}

SingleInstance::~SingleInstance() {
  stopListening();
  if (lockDescriptor_ >= 0) ::close(lockDescriptor_);
}

void SingleInstance::stopListening() {
  server_.reset();
  // Still holding the lock, so no later instance has written its own address yet.
  if (hasWrittenAddress_) ::unlink(addressPath().c_str());
  hasWrittenAddress_ = false;
  if (socketFolderDescriptor_ >= 0) ::close(socketFolderDescriptor_);
  socketFolderDescriptor_ = -1;
}

std::filesystem::path SingleInstance::lockPath() const { return storeFolder_ / "instance.lock"; }

std::filesystem::path SingleInstance::addressPath() const {
  return storeFolder_ / "instance.address";
}

std::filesystem::path SingleInstance::runningSocketPath() const {
  return readAddress(addressPath()).value_or(socketPath_);
}

bool SingleInstance::writeAddress() const {
  // Written whole under another name and renamed, so a start reading it never sees half a path.
  const auto staging = storeFolder_ / ("instance.address." + std::to_string(getpid()));
  const int descriptor =
      ::open(staging.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (descriptor < 0) return false;
  const auto text = socketPath_.string() + "\n";
  const bool isWritten =
      ::write(descriptor, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(descriptor);
  if (!isWritten || ::rename(staging.c_str(), addressPath().c_str()) != 0) {
    ::unlink(staging.c_str());
    return false;
  }
  return true;
}

std::filesystem::path SingleInstance::defaultSocketPath() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/') {
    return std::filesystem::path(runtime) / "brivel" / "instance.sock";
  }
  // Not "brivel-<uid>", the engine's private temporary folder: its sweep removes items a day
  // old, and with this socket gone later starts could no longer hand their links over.
  const auto folder = "brivel-instance-" + std::to_string(getuid());
  return std::filesystem::temp_directory_path() / folder / "instance.sock";
}

bool SingleInstance::forwardToRunning(const std::string& message, int timeoutMs) const {
  if (message.size() > kMaxMessageBytes) return false;
  const auto target = runningSocketPath();
  if (unsafeFolderProblem(target.parent_path())) return false;
  return LocalLineServer::send(target, message, timeoutMs);
}

SingleInstance::Claim SingleInstance::claim() {
  if (lockDescriptor_ >= 0) return Claim::taken;
  if (!isUsableStoreFolder(storeFolder_)) return Claim::unavailable;
  // The lock decides who the instance is; the socket is then ours to (re)make, a stale one
  // from an instance that died included.
  const int lock = ::open(lockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock < 0) return Claim::unavailable;
  if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
    ::close(lock);
    return Claim::heldByAnother;
  }
  lockDescriptor_ = lock;
  return Claim::taken;
}

SingleInstance::Start SingleInstance::handOverOrClaim(const std::string& link,
                                                      std::chrono::milliseconds patience) {
  using namespace std::chrono_literals;
  const auto claimed = claim();
  if (claimed == Claim::taken) return Start::asTheInstance;
  if (forwardToRunning(link)) return Start::handedOver;
  if (claimed == Claim::unavailable) return Start::withoutTheLock;
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (std::chrono::steady_clock::now() < deadline) {
    if (claim() == Claim::taken) return Start::asTheInstance;
    if (forwardToRunning(link, 500)) return Start::handedOver;
    std::this_thread::sleep_for(100ms);
  }
  return Start::withoutTheLock;
}

std::optional<std::string> SingleInstance::listen(MessageHandler onMessage) {
  if (auto problem = securedFolderProblem(socketPath_.parent_path())) return problem;
  switch (claim()) {
    case Claim::taken:
      break;
    case Claim::heldByAnother:
      return "another instance is running but did not take the link";
    case Claim::unavailable:
      return "cannot open " + lockPath().string();
  }
  server_ = std::make_unique<LocalLineServer>(kMaxMessageBytes, std::move(onMessage));
  if (auto problem = server_->listen(socketPath_)) {
    server_.reset();
    return problem;
  }
  socketFolderDescriptor_ =
      ::open(socketPath_.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (socketFolderDescriptor_ >= 0) ::flock(socketFolderDescriptor_, LOCK_SH | LOCK_NB);
  hasWrittenAddress_ = writeAddress();
  if (!hasWrittenAddress_) return "cannot write " + addressPath().string();
  return std::nullopt;
}

}  // namespace brivel::app
