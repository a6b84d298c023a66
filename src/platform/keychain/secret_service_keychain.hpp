#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/keychain/keychain.hpp"

namespace brivel::platform {

/// The Keychain of the desktop: items of the Secret Service (org.freedesktop.secrets, served
/// by GNOME Keyring, KWallet or KeePassXC) reached through libsecret. Items carry the
/// attributes "service" and "account"; new items go into the default keyring. Never prompts:
/// a locked item or keyring is a `locked` KeychainError rather than an empty answer, and a
/// missing Secret Service is a `serviceUnavailable` error naming it. Holds no state of its
/// own (libsecret keeps the connection), so it is safe to call from any thread.
class SecretServiceKeychain final : public Keychain {
 public:
  [[nodiscard]] std::optional<std::string> read(const std::string& service,
                                                const std::string& account) override;
  void write(const std::string& service, const std::string& account,
             const std::string& data) override;
  [[nodiscard]] bool remove(const std::string& service, const std::string& account) override;
  [[nodiscard]] std::vector<std::string> accounts(const std::string& service) override;
};

}  // namespace brivel::platform
