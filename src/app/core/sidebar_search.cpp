#include "app/core/sidebar_search.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <memory>

#include "app/core/shown_title.hpp"
#include "app/core/sidebar_session_section_layout.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::app {

namespace {

struct FreeDeleter {
  void operator()(void* pointer) const noexcept { std::free(pointer); }
};

bool isWhiteSpace(utf8proc_int32_t codePoint) {
  if ((codePoint >= 0x09 && codePoint <= 0x0D) || codePoint == 0x85) return true;
  const auto category = utf8proc_category(codePoint);
  return category == UTF8PROC_CATEGORY_ZS || category == UTF8PROC_CATEGORY_ZL ||
         category == UTF8PROC_CATEGORY_ZP;
}

bool isAscii(char c) { return static_cast<unsigned char>(c) < 0x80; }

std::string foldedByLibrary(std::string_view text) {
  utf8proc_uint8_t* mapped = nullptr;
  const auto length = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                                   static_cast<utf8proc_ssize_t>(text.size()), &mapped,
                                   static_cast<utf8proc_option_t>(
                                       UTF8PROC_STABLE | UTF8PROC_COMPOSE | UTF8PROC_CASEFOLD));
  const std::unique_ptr<utf8proc_uint8_t, FreeDeleter> owned(mapped);
  if (length < 0) return std::string(text);
  return std::string(reinterpret_cast<const char*>(mapped), static_cast<std::size_t>(length));
}

// Case-folded and composed, so that a decomposed "é" never yields a bare "e" to a search for
// "cafe"; accents stay. Invalid UTF-8 is searched as it is. ASCII folds to lower case and
// never combines with what precedes it, so only the runs of other characters, each with the
// character before it (a mark may compose with it), go through the library: most titles and
// paths are ASCII, and a search folds every session's title on each keystroke.
std::string folded(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  std::size_t index = 0;
  while (index < text.size()) {
    if (isAscii(text[index]) && (index + 1 == text.size() || isAscii(text[index + 1]))) {
      result.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(text[index]))));
      ++index;
      continue;
    }
    auto end = index + 1;
    while (end < text.size() && !isAscii(text[end])) ++end;
    result += foldedByLibrary(text.substr(index, end - index));
    index = end;
  }
  return result;
}

}  // namespace

std::vector<std::string> SidebarSearch::keywords(std::string_view query) {
  std::vector<std::string> pieces;
  std::string piece;
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(query.data());
  std::size_t offset = 0;
  while (offset < query.size()) {
    utf8proc_int32_t codePoint = 0;
    auto length = utf8proc_iterate(bytes + offset,
                                   static_cast<utf8proc_ssize_t>(query.size() - offset), &codePoint);
    if (length <= 0) length = 1;  // An invalid byte belongs to the piece it sits in.
    const auto size = static_cast<std::size_t>(length);
    if (codePoint >= 0 && isWhiteSpace(codePoint)) {
      if (!piece.empty()) pieces.push_back(folded(piece));
      piece.clear();
    } else {
      piece.append(query.substr(offset, size));
    }
    offset += size;
  }
  if (!piece.empty()) pieces.push_back(folded(piece));
  std::erase_if(pieces, [](const auto& keyword) { return keyword.empty(); });
  return pieces;
}

bool SidebarSearch::matches(const runtime::SessionInfo& session, std::string_view workspaceName,
                            const std::vector<std::string>& keywords) {
  if (keywords.empty()) return true;
  // A title is searched as far as a person reads it: folding a pasted page for every session
  // on every keystroke would stall typing.
  const auto title = session.title
                         ? ShownTitle::of(*session.title, ShownTitle::kMaxSearchedCharacters)
                         : session.displayTitle();
  const auto text = folded(title + " " + std::string(workspaceName));
  return std::all_of(keywords.begin(), keywords.end(), [&](const auto& keyword) {
    return text.find(keyword) != std::string::npos;
  });
}

bool SidebarSearch::isSearching(std::string_view query) {
  return !platform::trimWhitespace(query).empty();
}

std::vector<SidebarSearchHit> SidebarSearch::hits(
    std::span<const runtime::SessionInfo> rows, std::string_view query,
    const std::function<std::string(const std::string& cwd)>& workspaceName) {
  const auto words = keywords(platform::trimWhitespace(query));
  std::vector<SidebarSearchHit> found;
  if (words.empty()) return found;
  std::map<std::string, std::string> names;
  for (const auto& row : rows) {
    if (row.archived || row.deleted) continue;
    auto name = names.find(row.cwd);
    if (name == names.end()) name = names.emplace(row.cwd, workspaceName(row.cwd)).first;
    if (matches(row, name->second, words)) found.push_back({row, name->second});
  }
  std::stable_sort(found.begin(), found.end(), [](const auto& first, const auto& second) {
    return sidebarSessionSort(first.session, second.session);
  });
  return found;
}

}  // namespace brivel::app
