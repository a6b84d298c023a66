#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace brivel::runtime {

/// The composer's favourite models: model ids, newest first, stored as one text of lines.
/// Every operation normalises: keys trimmed, empty and repeated ones dropped, at most
/// maxCount kept. Stateless.
class FavoriteModelKeys final {
 public:
  FavoriteModelKeys() = delete;

  static constexpr std::string_view storageKey = "composer.favoriteModelKeys";
  static constexpr std::size_t maxCount = 24;

  /// The keys of the stored text, split at any line break.
  [[nodiscard]] static std::vector<std::string> decode(std::string_view text);
  /// The keys joined by "\n", without a final line feed.
  [[nodiscard]] static std::string encode(const std::vector<std::string>& keys);
  /// Without `key` when the list holds it, else `key` first and the list after it, cut to
  /// maxCount. `key` is trimmed as the stored text's keys are; one that is empty then or
  /// holds a line break leaves the list as it is.
  [[nodiscard]] static std::vector<std::string> toggled(const std::vector<std::string>& keys,
                                                        const std::string& key);
};

}  // namespace brivel::runtime
