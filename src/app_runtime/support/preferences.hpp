#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file/file_stamp.hpp"

namespace brivel::runtime {

/// The user's small app preferences (switches, last choices): one JSON object of text values
/// in "preferences.json" of the app's config folder, in place of a platform defaults store.
/// Reads come from a copy of the document kept while the file's stamp stays the same, so a
/// view may read many keys per redraw; another process that writes the file changes its stamp
/// and the next read loads it again. Every write is a read-modify-write of the whole document
/// from the file that replaces it atomically, so a reader never sees half a file and keys
/// written by others survive.
///
/// Safe to call from any thread; writes in this process are serialised.
class Preferences {
 public:
  /// The document at `file`; nothing is touched on disk yet.
  explicit Preferences(std::filesystem::path file);

  /// "<config>/brivel/preferences.json", where <config> is $XDG_CONFIG_HOME when it is an
  /// absolute path, else "<home>/.config".
  [[nodiscard]] static std::filesystem::path defaultFile();

  [[nodiscard]] const std::filesystem::path& file() const noexcept { return file_; }

  /// The text under `key`; nothing when the key is absent, holds no text, or the file is
  /// missing or unreadable.
  [[nodiscard]] std::optional<std::string> string(std::string_view key) const;

  /// Stores `value` under `key`. Throws PreferencesError when the file cannot be read or
  /// written; a file that is not a JSON object is never overwritten.
  void setString(std::string_view key, std::string_view value);
  /// Removes `key`; removing an absent key leaves the file as it is. Throws like setString.
  void remove(std::string_view key);

 private:
  // The text values of the document as of `stamp`.
  struct Snapshot {
    std::map<std::string, std::string, std::less<>> values;
    platform::FileStamp stamp;
    // Whether this process wrote the file the stamp describes.
    bool isOwnWrite = false;
  };

  // Whether the snapshot shows the file as `stamp` describes it; cacheMutex_ held.
  [[nodiscard]] bool isCurrent(const platform::FileStamp& stamp) const;
  void keep(Snapshot snapshot) const;

  std::filesystem::path file_;
  // Serialises whole read-modify-write cycles, I/O included: two writers in this process
  // must not each write back a document missing the other's change.
  std::mutex writeMutex_;
  // Guards the snapshot only; never held across file I/O.
  mutable std::mutex cacheMutex_;
  mutable std::optional<Snapshot> snapshot_;
};

}  // namespace brivel::runtime
