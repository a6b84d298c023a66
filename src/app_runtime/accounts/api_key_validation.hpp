#pragma once

#include <string>
#include <variant>
#include <vector>

namespace brivel::runtime {

/// The outcome of verifying one API key against its vendor. A plain value.
class APIKeyValidation {
 public:
  /// The vendor accepted the key; the model ids its list returned, in its order.
  struct Valid {
    std::vector<std::string> modelIds;
    bool operator==(const Valid&) const = default;
  };
  /// The key is certainly unusable: empty, or refused by the vendor.
  struct Invalid {
    std::string reason;
    bool operator==(const Invalid&) const = default;
  };
  /// The key could not be confirmed either way; callers may still save it.
  struct Unverified {
    std::string reason;
    bool operator==(const Unverified&) const = default;
  };
  using Storage = std::variant<Valid, Invalid, Unverified>;

  static APIKeyValidation valid(std::vector<std::string> modelIds) {
    return APIKeyValidation(Valid{std::move(modelIds)});
  }
  static APIKeyValidation invalid(std::string reason) {
    return APIKeyValidation(Invalid{std::move(reason)});
  }
  static APIKeyValidation unverified(std::string reason) {
    return APIKeyValidation(Unverified{std::move(reason)});
  }

  [[nodiscard]] const Storage& storage() const noexcept { return storage_; }
  template <class T>
  [[nodiscard]] const T* getIf() const noexcept {
    return std::get_if<T>(&storage_);
  }

  bool operator==(const APIKeyValidation&) const = default;

 private:
  explicit APIKeyValidation(Storage storage) : storage_(std::move(storage)) {}

  Storage storage_;
};

}  // namespace brivel::runtime
