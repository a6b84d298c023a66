#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace brivel::agent {

/// A settings file that could not be read, parsed or written. Carries the case, the file (or
/// directory) concerned and the system's description of the failure; what() is the text shown
/// to the user.
class SettingsError final : public std::runtime_error {
 public:
  enum class Kind { read, parse, createDir, serialize, write, missingCwdScope };

  /// The file exists but cannot be read.
  static SettingsError read(std::filesystem::path path, std::string message);
  /// The file's content is not a settings document; the file is left as it is.
  static SettingsError parse(std::filesystem::path path, std::string message);
  /// The directory that was to hold the file cannot be created.
  static SettingsError createDir(std::filesystem::path path, std::string message);
  /// The document cannot be encoded as JSON.
  static SettingsError serialize(std::filesystem::path path, std::string message);
  /// The encoded document cannot be written.
  static SettingsError write(std::filesystem::path path, std::string message);
  /// A change to the project scope of a manager that has no project.
  static SettingsError missingCwdScope();

  [[nodiscard]] Kind kind() const noexcept { return kind_; }
  /// Empty for missingCwdScope.
  [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }
  /// The underlying failure's description; empty for missingCwdScope.
  [[nodiscard]] const std::string& message() const noexcept { return message_; }

  bool operator==(const SettingsError& other) const {
    return kind_ == other.kind_ && path_ == other.path_ && message_ == other.message_;
  }

 private:
  SettingsError(Kind kind, std::filesystem::path path, std::string message);

  Kind kind_;
  std::filesystem::path path_;
  std::string message_;
};

}  // namespace brivel::agent
