#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/keychain/keychain.hpp"

namespace brivel::platform {

/// A keychain whose calls from other threads wait until it is opened (or until `longestHold`
/// has passed since it was made), then go to `inner`. The app opens it once its first window
/// is on screen: the desktop's keychain library loads some fifteen libraries and a worker that
/// reads a secret at start would load them while the window is being built, slowing that
/// window by more than the read is worth. Calls from the thread that made it never wait, so a
/// window that needs a secret before its first frame cannot wait on itself.
class GatedKeychain final : public Keychain {
 public:
  GatedKeychain(std::shared_ptr<Keychain> inner, std::chrono::milliseconds longestHold);

  /// Lets every waiting and later call through.
  void open();

  [[nodiscard]] std::optional<std::string> read(const std::string& service,
                                                const std::string& account) override;
  void write(const std::string& service, const std::string& account,
             const std::string& data) override;
  [[nodiscard]] bool remove(const std::string& service, const std::string& account) override;
  [[nodiscard]] std::vector<std::string> accounts(const std::string& service) override;

 private:
  void waitUntilOpen();

  std::shared_ptr<Keychain> inner_;
  std::thread::id maker_ = std::this_thread::get_id();
  std::chrono::steady_clock::time_point holdEnd_;
  std::mutex mutex_;
  std::condition_variable opened_;
  bool isOpen_ = false;
};

}  // namespace brivel::platform
