/*
 * Puts a one-time gate in front of another keychain: the four operations pass waitUntilOpen, then
 * run on inner_ without mutex_ held, so calls from several threads can reach it at once.
 */
#include "platform/keychain/gated_keychain.hpp"

#include <utility>

namespace brivel::platform {

GatedKeychain::GatedKeychain(std::shared_ptr<Keychain> inner, std::chrono::milliseconds longestHold)
    : inner_(std::move(inner)), holdEnd_(std::chrono::steady_clock::now() + longestHold) {}

void GatedKeychain::open() {
  {
    std::scoped_lock lock(mutex_);
    isOpen_ = true;
  }
  opened_.notify_all();
}

void GatedKeychain::waitUntilOpen() {
  if (std::this_thread::get_id() == maker_) return;
  std::unique_lock lock(mutex_);
  // The deadline was fixed at construction, so a call after it does not wait. The result is
  // ignored because the call goes through whether the gate opened or time ran out; the predicate
  // covers spurious wakeups and a gate opened earlier.
  opened_.wait_until(lock, holdEnd_, [this] { return isOpen_; });
}

std::optional<std::string> GatedKeychain::read(const std::string& service,
                                               const std::string& account) {
  waitUntilOpen();
  return inner_->read(service, account);
}

void GatedKeychain::write(const std::string& service, const std::string& account,
                          const std::string& data) {
  waitUntilOpen();
  inner_->write(service, account, data);
}

bool GatedKeychain::remove(const std::string& service, const std::string& account) {
  waitUntilOpen();
  return inner_->remove(service, account);
}

std::vector<std::string> GatedKeychain::accounts(const std::string& service) {
  waitUntilOpen();
  return inner_->accounts(service);
}

}  // namespace brivel::platform
