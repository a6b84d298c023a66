#pragma once

#include <cstddef>
#include <filesystem>

#include "agent/config/settings.hpp"

namespace brivel::agent {

/// The most bytes a settings file may have before reading it is refused; settings are a few
/// kilobytes, and anything near this is no settings file.
inline constexpr std::size_t kMaxSettingsFileBytes = std::size_t{4} << 20;

/// One settings file on disk: reads it as a settings document and writes a document back
/// into it. Holds only the location; every call goes to the disk. Callable from any thread,
/// but two writers of the same file race like any two programs editing it.
class SettingsFile {
 public:
  explicit SettingsFile(std::filesystem::path path);

  [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }

  /// The file's document; a file that does not exist reads as the empty document and is not
  /// created. Throws SettingsError::read when the file exists but cannot be read, and
  /// SettingsError::parse when its content is not a settings document.
  [[nodiscard]] Settings read() const;

  /// Writes `settings` into the file, creating its directory when missing. The file is read
  /// first and only the keys the document owns are replaced, so keys written by other
  /// programs (or newer versions) survive. The new content replaces the old in one rename,
  /// so a reader sees either the old file or the new one, never a part. Keys are written
  /// sorted and pretty-printed. Throws SettingsError: createDir, read, parse (the existing
  /// file is not a settings document: it is left untouched), serialize or write.
  void write(const Settings& settings) const;

 private:
  std::filesystem::path path_;
};

}  // namespace brivel::agent
