#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace brivel::agent {

/// Media whose bytes were left in the file they were read from, and that can no longer be read
/// back from there. Thrown where the bytes are needed (a request, a preview, writing the media
/// again); what() names the file.
class StoredMediaError final : public std::runtime_error {
 public:
  enum class Kind {
    /// The file is gone, cannot be opened, or is shorter than it was when it was read.
    unreadable,
    /// The text at the media's place is no longer the base64 it was.
    corrupted,
  };

  static StoredMediaError unreadable(std::string_view path);
  static StoredMediaError corrupted(std::string_view path);

  [[nodiscard]] Kind kind() const noexcept { return kind_; }

 private:
  StoredMediaError(Kind kind, const std::string& text) : std::runtime_error(text), kind_(kind) {}

  Kind kind_;
};

}  // namespace brivel::agent
