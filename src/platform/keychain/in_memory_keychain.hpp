#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/keychain/keychain.hpp"

namespace brivel::platform {

/// A Keychain that keeps its items in memory, for tests and for hosts that must not touch the
/// user's secret store. Never fails. Thread-safe; accounts() lists in account order.
class InMemoryKeychain final : public Keychain {
 public:
  [[nodiscard]] std::optional<std::string> read(const std::string& service,
                                                const std::string& account) override;
  void write(const std::string& service, const std::string& account,
             const std::string& data) override;
  [[nodiscard]] bool remove(const std::string& service, const std::string& account) override;
  [[nodiscard]] std::vector<std::string> accounts(const std::string& service) override;

 private:
  std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::string> items_;
};

}  // namespace brivel::platform
