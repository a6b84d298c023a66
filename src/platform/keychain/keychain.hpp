#pragma once

#include <optional>
#include <string>
#include <vector>

namespace brivel::platform {

/// The system's secret store seen as generic-password items, each found by its service and
/// account and holding one blob of data. Implementations are safe to call from any thread at
/// once; every call may block on inter-process calls, so never call one holding a lock. Every
/// operation throws KeychainError when the store cannot answer (no secret store, locked,
/// a failed call); item data never appears in those errors.
class Keychain {
 public:
  virtual ~Keychain() = default;

  /// The data of the item, or nothing when there is no such item.
  [[nodiscard]] virtual std::optional<std::string> read(const std::string& service,
                                                        const std::string& account) = 0;
  /// Replaces the data of the item, or adds the item when there is none.
  virtual void write(const std::string& service, const std::string& account,
                     const std::string& data) = 0;
  /// Deletes the item; false when there was none.
  [[nodiscard]] virtual bool remove(const std::string& service, const std::string& account) = 0;
  /// The accounts of the service's items, in the order the store gives them; duplicates are
  /// kept and no item data is read.
  [[nodiscard]] virtual std::vector<std::string> accounts(const std::string& service) = 0;

 protected:
  Keychain() = default;
  Keychain(const Keychain&) = default;
  Keychain& operator=(const Keychain&) = default;
};

}  // namespace brivel::platform
