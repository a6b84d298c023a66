#include "app/core/sidebar_search.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <unordered_set>
#include <utility>

#include "app/core/shown_title.hpp"
#include "app/core/sidebar_session_section_layout.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::app {

namespace {

struct FreeDeleter {
  void operator()(void* pointer) const noexcept { std::free(pointer); }
};

bool isWhiteSpace(utf8proc_int32_t codePoint) {
  if ((codePoint >= 0x09 && codePoint <= 0x0D) || codePoint == 0x20 || codePoint == 0x85) {
    return true;
  }
  if (codePoint < 0x80) return false;
  const auto category = utf8proc_category(codePoint);
  return category == UTF8PROC_CATEGORY_ZS || category == UTF8PROC_CATEGORY_ZL ||
         category == UTF8PROC_CATEGORY_ZP;
}

bool isAscii(char c) { return static_cast<unsigned char>(c) < 0x80; }

// An ASCII character that draws nothing: a control other than white space.
bool isUndrawnAscii(char c) {
  const auto unit = static_cast<unsigned char>(c);
  return (unit < 0x20 && !(unit >= 0x09 && unit <= 0x0D)) || unit == 0x7F;
}

// `text` without its characters that draw nothing, left out as a shown title leaves them out.
std::string withoutUndrawn(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  while (!text.empty()) {
    const auto character = text.substr(0, ShownTitle::shownLength(text, 1));
    if (!platform::drawsNothing(character)) kept += character;
    text.remove_prefix(character.size());
  }
  return kept;
}

std::string foldedByLibrary(std::string_view text) {
  utf8proc_uint8_t* mapped = nullptr;
  const auto length = utf8proc_map(
      reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
      static_cast<utf8proc_ssize_t>(text.size()), &mapped,
      static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE | UTF8PROC_CASEFOLD));
  const std::unique_ptr<utf8proc_uint8_t, FreeDeleter> owned(mapped);
  if (length < 0) return std::string(text);
  return std::string(reinterpret_cast<const char*>(mapped), static_cast<std::size_t>(length));
}

// Calls `onWord` with each run of `text` between white space; an invalid byte belongs to the
// run it sits in. `onWord` returns false to stop.
template <class OnWord>
void forEachWord(std::string_view text, OnWord&& onWord) {
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  std::size_t wordStart = 0;
  std::size_t offset = 0;
  while (offset < text.size()) {
    utf8proc_int32_t codePoint = static_cast<unsigned char>(text[offset]);
    utf8proc_ssize_t length = 1;
    if (!isAscii(text[offset])) {
      length = utf8proc_iterate(bytes + offset, static_cast<utf8proc_ssize_t>(text.size() - offset),
                                &codePoint);
      if (length <= 0) {
        length = 1;
        codePoint = -1;
      }
    }
    const auto size = static_cast<std::size_t>(length);
    if (codePoint >= 0 && isWhiteSpace(codePoint)) {
      if (offset > wordStart && !onWord(text.substr(wordStart, offset - wordStart))) return;
      wordStart = offset + size;
    }
    offset += size;
  }
  if (offset > wordStart) (void)onWord(text.substr(wordStart, offset - wordStart));
}

// Linear in the text whatever the keyword: a hostile title and a long pasted keyword must not
// make a keystroke quadratic.
bool contains(std::string_view text, std::string_view keyword) {
  return keyword.empty() ||
         memmem(text.data(), text.size(), keyword.data(), keyword.size()) != nullptr;
}

}  // namespace

// Case-folded and composed, so that a decomposed "é" never yields a bare "e" to a search for
// "cafe"; accents stay. What draws nothing goes, from the query and the searched texts alike: a
// shown title has none of it, and a zero-width space pasted into a query must not keep it from
// finding the words it sits in. ASCII folds to lower case and never combines with what precedes
// it, so only the runs of other characters, each with the character before it (a mark may
// compose with it), go through the library: most titles and paths are ASCII.
std::string SidebarSearch::folded(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  std::size_t index = 0;
  while (index < text.size()) {
    if (isAscii(text[index]) && (index + 1 == text.size() || isAscii(text[index + 1]))) {
      if (!isUndrawnAscii(text[index])) {
        result.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(text[index]))));
      }
      ++index;
      continue;
    }
    auto end = index + 1;
    while (end < text.size() && !isAscii(text[end])) ++end;
    const auto drawn = withoutUndrawn(text.substr(index, end - index));
    if (!drawn.empty()) result += foldedByLibrary(drawn);
    index = end;
  }
  return result;
}

std::string SidebarSearch::indexedWords(std::string_view title) {
  std::string words;
  // A word met again as it was is skipped before it is cut and folded: prose repeats itself.
  std::unordered_set<std::string_view> seen;
  std::unordered_set<std::string> entries;
  forEachWord(title, [&](std::string_view word) {
    if (!seen.insert(word).second) return true;
    auto entry = folded(ShownTitle::of(word, kMaxWordCharacters));
    if (entries.contains(entry)) return true;
    if (words.size() + entry.size() + 1 > kMaxIndexedWordBytes) return false;
    if (!words.empty()) words.push_back(' ');
    words += entry;
    entries.insert(std::move(entry));
    return true;
  });
  return words;
}

std::vector<std::string> SidebarSearch::keywords(std::string_view query) {
  std::vector<std::string> pieces;
  forEachWord(query, [&](std::string_view piece) {
    auto keyword = folded(piece);
    if (!keyword.empty()) pieces.push_back(std::move(keyword));
    return true;
  });
  return pieces;
}

bool SidebarSearch::matches(const runtime::SessionInfo& session, std::string_view workspaceName,
                            const std::vector<std::string>& keywords) {
  if (keywords.empty()) return true;
  return matches(SidebarSessionTitle::of(session), folded(workspaceName), keywords);
}

bool SidebarSearch::matches(const SidebarSessionTitle& title, std::string_view foldedWorkspaceName,
                            const std::vector<std::string>& keywords) {
  // A keyword holds no white space, so it occurs in "title, blank, name" exactly when it
  // occurs in one of the two.
  return std::all_of(keywords.begin(), keywords.end(), [&](const auto& keyword) {
    return contains(title.searched, keyword) || contains(foldedWorkspaceName, keyword) ||
           contains(title.words, keyword);
  });
}

bool SidebarSearch::isSearching(std::string_view query) {
  // The first word that draws ends the walk, so a long query costs no more than its start.
  bool hasKeyword = false;
  forEachWord(query, [&](std::string_view word) {
    hasKeyword = !withoutUndrawn(word).empty();
    return !hasKeyword;
  });
  return hasKeyword;
}

std::vector<SidebarSearchHit> SidebarSearch::hits(
    std::span<const SidebarSession> rows, std::string_view query,
    const std::function<std::string(const std::string& cwd)>& workspaceName) {
  const auto words = keywords(platform::trimWhitespace(query));
  std::vector<SidebarSearchHit> found;
  if (words.empty()) return found;
  struct Folder {
    std::string name;
    std::string foldedName;
  };
  std::map<std::string, Folder, std::less<>> folders;
  for (const auto& row : rows) {
    const auto& info = *row.info;
    if (info.archived || info.deleted) continue;
    auto folder = folders.find(info.cwd);
    if (folder == folders.end()) {
      auto name = workspaceName(info.cwd);
      auto foldedName = folded(name);
      folder = folders.emplace(info.cwd, Folder{std::move(name), std::move(foldedName)}).first;
    }
    if (matches(row.title(), folder->second.foldedName, words)) {
      found.push_back({row, folder->second.name});
    }
  }
  std::stable_sort(found.begin(), found.end(), [](const auto& first, const auto& second) {
    return sidebarSessionSort(*first.session.info, *second.session.info);
  });
  return found;
}

}  // namespace brivel::app
