#include "app_runtime/models/favorite_model_keys.hpp"

#include <algorithm>
#include <array>

#include "platform/unicode_text.hpp"

namespace brivel::runtime {
namespace {

std::vector<std::string> normalizeFavoriteKeys(const std::vector<std::string>& keys) {
  std::vector<std::string> kept;
  for (const auto& key : keys) {
    if (kept.size() == FavoriteModelKeys::maxCount) break;
    const auto trimmed = std::string(platform::trimWhitespace(key));
    if (trimmed.empty() || std::find(kept.begin(), kept.end(), trimmed) != kept.end()) continue;
    kept.push_back(trimmed);
  }
  return kept;
}

// The line breaks of the stored text: LF, CR (and CR LF), VT, FF, NEL, LS, PS.
std::size_t lineBreakLength(std::string_view text, std::size_t position) {
  const auto byte = static_cast<unsigned char>(text[position]);
  if (byte == '\n' || byte == '\r' || byte == '\v' || byte == '\f') return 1;
  constexpr std::array<std::string_view, 3> kMultibyteBreaks = {"\xC2\x85", "\xE2\x80\xA8",
                                                                "\xE2\x80\xA9"};
  for (const auto lineBreak : kMultibyteBreaks) {
    if (text.substr(position, lineBreak.size()) == lineBreak) return lineBreak.size();
  }
  return 0;
}

}  // namespace

std::vector<std::string> FavoriteModelKeys::decode(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  std::size_t position = 0;
  while (position < text.size()) {
    const auto length = lineBreakLength(text, position);
    if (length == 0) {
      ++position;
      continue;
    }
    lines.emplace_back(text.substr(start, position - start));
    position += length;
    start = position;
  }
  lines.emplace_back(text.substr(start));
  return normalizeFavoriteKeys(lines);
}

std::string FavoriteModelKeys::encode(const std::vector<std::string>& keys) {
  std::string text;
  for (const auto& key : normalizeFavoriteKeys(keys)) {
    if (!text.empty()) text += '\n';
    text += key;
  }
  return text;
}

std::vector<std::string> FavoriteModelKeys::toggled(const std::vector<std::string>& keys,
                                                    const std::string& key) {
  auto list = normalizeFavoriteKeys(keys);
  // The key as the stored text would read it back, so what is toggled is what is kept: " K1"
  // unstars K1, and a key that trims to nothing or holds a line break names no one model.
  const auto stored = decode(key);
  if (stored.size() != 1) return list;
  const auto& normalized = stored.front();
  const auto found = std::find(list.begin(), list.end(), normalized);
  if (found != list.end()) {
    list.erase(found);
    return list;
  }
  list.insert(list.begin(), normalized);
  if (list.size() > maxCount) list.resize(maxCount);
  return list;
}

}  // namespace brivel::runtime
