#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace brivel::platform {

// Texts of the engine compare by Unicode canonical equivalence: a composed and a decomposed
// spelling of the same text are equal. Pure ASCII never needs normalising, so comparing two
// ASCII identifiers costs a byte comparison plus a scan and allocates nothing.

/// The NFC form of UTF-8 text. Invalid UTF-8 is returned unchanged.
[[nodiscard]] std::string toNfc(std::string_view text);

/// True when the two texts are canonically equivalent.
[[nodiscard]] bool textEquals(std::string_view left, std::string_view right);
/// Any two texts (std::string, literals, views). Without it a call with two std::string would
/// be ambiguous between the string_view and the optional overloads.
template <typename Left, typename Right>
  requires std::is_convertible_v<const Left&, std::string_view> &&
           std::is_convertible_v<const Right&, std::string_view>
[[nodiscard]] bool textEquals(const Left& left, const Right& right) {
  return textEquals(std::string_view(left), std::string_view(right));
}
[[nodiscard]] bool textEquals(const std::optional<std::string>& left,
                              const std::optional<std::string>& right);
[[nodiscard]] bool textEquals(const std::vector<std::string>& left,
                              const std::vector<std::string>& right);
/// Maps are equal when their keys and values are canonically equivalent pairwise.
[[nodiscard]] bool textEquals(const std::map<std::string, std::string>& left,
                              const std::map<std::string, std::string>& right);
[[nodiscard]] bool textEquals(const std::optional<std::map<std::string, std::string>>& left,
                              const std::optional<std::map<std::string, std::string>>& right);

/// A hash consistent with textEquals: canonically equivalent texts hash alike.
[[nodiscard]] std::size_t textHash(std::string_view text);

/// Hash functor for unordered containers keyed by canonically compared text.
struct TextHash {
  [[nodiscard]] std::size_t operator()(std::string_view text) const { return textHash(text); }
};
/// Equality functor matching TextHash.
struct TextEqual {
  [[nodiscard]] bool operator()(std::string_view left, std::string_view right) const {
    return textEquals(left, right);
  }
};

/// The number of extended grapheme clusters (user-perceived characters).
[[nodiscard]] std::size_t countGraphemes(std::string_view text);
/// The byte length of the first `count` extended grapheme clusters (the whole text when it
/// holds fewer).
[[nodiscard]] std::size_t graphemePrefixLength(std::string_view text, std::size_t count);
/// The first `count` extended grapheme clusters of `text` (all of it when it holds fewer).
[[nodiscard]] inline std::string_view prefixGraphemes(std::string_view text, std::size_t count) {
  return text.substr(0, graphemePrefixLength(text, count));
}
/// True when no scalar of `text` draws anything: control characters other than white space,
/// format characters (zero-width spaces and joiners, direction marks and embeddings) and the
/// other default-ignorable code points (variation selectors, fillers). The empty text draws
/// nothing; an invalid byte draws its replacement character.
[[nodiscard]] bool drawsNothing(std::string_view text);
/// The byte length of the first extended grapheme cluster of `text`, read no further than
/// `maxBytes` (a longer cluster gives `maxBytes`, backed off to a scalar's start, or the first
/// scalar's length when that is longer); 0 for the empty text.
[[nodiscard]] std::size_t firstGraphemeLength(std::string_view text, std::size_t maxBytes);
/// The start of `text` as one line for a header or a caption: runs of white space and line
/// breaks folded to one space (none at either end), the characters that draw nothing left out,
/// cut before the character that would pass `maxCharacters` user-perceived characters or
/// `maxBytes` bytes (a character longer than `maxBytes` is cut inside), with `ellipsis` after
/// a cut. Reads no more than `maxReadBytes` of `text`, and counts a text it did not read to its
/// end as cut. Empty when nothing of what it read draws.
[[nodiscard]] std::string clippedLine(std::string_view text, std::size_t maxCharacters,
                                      std::size_t maxBytes, std::string_view ellipsis,
                                      std::size_t maxReadBytes = 64 * 1024);
/// The number of Unicode scalar values; invalid bytes count one each.
[[nodiscard]] std::size_t countScalars(std::string_view text);

/// The text without leading and trailing Unicode whitespace and newlines.
[[nodiscard]] std::string_view trimWhitespace(std::string_view text);

/// The byte offset of the first Unicode whitespace or newline character, npos when none.
[[nodiscard]] std::size_t findWhitespace(std::string_view text);

/// Every run of Unicode whitespace and newlines as one space, none at either end.
[[nodiscard]] std::string collapseWhitespace(std::string_view text);

/// The text without leading and trailing tabs and Unicode space separators (Zs); line breaks
/// stay.
[[nodiscard]] std::string_view trimHorizontalWhitespace(std::string_view text);

/// True when `text` is well-formed UTF-8.
[[nodiscard]] bool isValidUtf8(std::string_view text);

/// `text` with each ill-formed UTF-8 sequence (its maximal subpart, as the Unicode standard
/// recommends) written as U+FFFD, or nothing when it is well formed, which costs one scan and
/// no copy. Lets a reader keep a stored line that another program wrote with stray bytes.
[[nodiscard]] std::optional<std::string> replacingIllFormedUtf8(std::string_view text);

}  // namespace brivel::platform
