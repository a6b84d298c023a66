/*
 * Finds which errno value a text quotes by building each candidate's message and searching for it.
 * quotedSystemError opens the "C" locale for the untranslated wording, messagesOf lists a code's
 * wordings, and firstQuoteOf gives the position by which the candidates compete.
 */
#include "app_runtime/sessions/quoted_system_error.hpp"

#include <locale.h>
#include <string.h>

#include <cctype>
#include <cstddef>
#include <memory>
#include <string>
#include <system_error>
#include <type_traits>
#include <vector>

namespace brivel::runtime {
namespace {

struct LocaleDeleter {
  void operator()(locale_t locale) const noexcept { freelocale(locale); }
};
using LocaleHandle = std::unique_ptr<std::remove_pointer_t<locale_t>, LocaleDeleter>;

// The texts a system error of `code` may be stored with: this locale's, and the untranslated.
std::vector<std::string> messagesOf(int code, locale_t untranslated) {
  std::vector<std::string> messages{std::generic_category().message(code)};
  // The handle is null when newlocale failed; the search then goes on with the first wording
  // alone.
  if (untranslated != nullptr) {
    std::string plain = strerror_l(code, untranslated);
    if (plain != messages.front()) messages.push_back(std::move(plain));
  }
  return messages;
}

// Where `text` first quotes `message` as an error's own words; npos for nowhere.
std::size_t firstQuoteOf(std::string_view text, const std::string& message) {
  const auto quoted = ": " + message;
  // A match that runs on into a longer word is passed over, and the search resumes one character
  // later.
  for (auto at = text.find(quoted); at != std::string_view::npos; at = text.find(quoted, at + 1)) {
    const auto end = at + quoted.size();
    if (end == text.size() || std::isalnum(static_cast<unsigned char>(text[end])) == 0) {
      return at;
    }
  }
  return std::string_view::npos;
}

}  // namespace

std::optional<int> quotedSystemError(std::string_view text, std::span<const int> codes) {
  const LocaleHandle untranslated(newlocale(LC_ALL_MASK, "C", locale_t{}));
  std::optional<int> found;
  auto foundAt = std::string_view::npos;
  for (const int code : codes) {
    for (const auto& message : messagesOf(code, untranslated.get())) {
      const auto at = firstQuoteOf(text, message);
      // npos is the largest value, so a missing quote never wins; on equal positions the code
      // listed first stays.
      if (at < foundAt) {
        found = code;
        foundAt = at;
      }
    }
  }
  return found;
}

}  // namespace brivel::runtime
