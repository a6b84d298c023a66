/*
 * Keeps items in one ordered map keyed by the pair of service and account. Each operation holds
 * the mutex from start to end, and results are copies, so nothing a caller keeps points into the
 * map.
 */
#include "platform/keychain/in_memory_keychain.hpp"

namespace brivel::platform {

std::optional<std::string> InMemoryKeychain::read(const std::string& service,
                                                  const std::string& account) {
  std::scoped_lock lock(mutex_);
  const auto found = items_.find({service, account});
  if (found == items_.end()) return std::nullopt;
  return found->second;
}

void InMemoryKeychain::write(const std::string& service, const std::string& account,
                             const std::string& data) {
  std::scoped_lock lock(mutex_);
  items_[{service, account}] = data;
}

bool InMemoryKeychain::remove(const std::string& service, const std::string& account) {
  std::scoped_lock lock(mutex_);
  return items_.erase({service, account}) > 0;
}

std::vector<std::string> InMemoryKeychain::accounts(const std::string& service) {
  std::scoped_lock lock(mutex_);
  std::vector<std::string> result;
  // The map sorts by service and then by account, so the matches come out in account order.
  for (const auto& [key, data] : items_) {
    if (key.first == service) result.push_back(key.second);
  }
  return result;
}

}  // namespace brivel::platform
