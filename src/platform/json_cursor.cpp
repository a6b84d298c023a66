/*
 * Reads JSON by moving one index, position_, forward over a text view. The public readers skip
 * leading whitespace, then check bytes and move past them; position_ never goes beyond the end of
 * the text, so substr(position_) cannot throw. A reader that fails part-way does not put the index
 * back, so the caller has to give up on the cursor rather than try another reader. Whole values
 * are checked by skipCheckedValue, which calls the single readers and itself.
 */
#include "platform/json_cursor.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <system_error>

#include "platform/json_string_escape.hpp"
#include "platform/utf8_sequence.hpp"

namespace brivel::platform {
namespace {

constexpr unsigned char kFirstNonControl = 0x20;
constexpr unsigned char kFirstNonAscii = 0x80;

bool isDigit(char character) noexcept { return character >= '0' && character <= '9'; }

bool isWhitespace(char character) noexcept {
  return character == ' ' || character == '\t' || character == '\n' || character == '\r';
}

// Eight bytes at a time: whether any of them ends a string's plain run (a quote, a backslash, a
// control character or the start of a multi-byte character). A megabyte text is mostly such
// runs, which a byte at a time would take several times as long to pass.
constexpr std::size_t kWordBytes = sizeof(uint64_t);
constexpr uint64_t kOneInEachByte = 0x0101010101010101u;
constexpr uint64_t kHighBitOfEachByte = 0x8080808080808080u;

// Taking one from a zero byte wraps it and sets its high bit, while ~word drops bytes whose high
// bit was set before. The borrow can also mark the byte above, so the result says whether there is
// a zero, not where.
bool hasZeroByte(uint64_t word) noexcept { return ((word - kOneInEachByte) & ~word & kHighBitOfEachByte) != 0; }

bool hasSpecialByte(uint64_t word) noexcept {
  // The same trick with 0x20 in place of one finds control characters: 0x0A - 0x20 wraps to 0xEA,
  // high bit set, while 0x41 - 0x20 = 0x21 leaves it clear. Below, xor with a repeated quote or
  // backslash turns a match into a zero byte.
  const bool hasControl = ((word - kOneInEachByte * kFirstNonControl) & ~word & kHighBitOfEachByte) != 0;
  return (word & kHighBitOfEachByte) != 0 || hasControl || hasZeroByte(word ^ (kOneInEachByte * '"')) ||
         hasZeroByte(word ^ (kOneInEachByte * '\\'));
}

}  // namespace

void JsonCursor::skipWhitespace() noexcept {
  while (position_ < text_.size() && isWhitespace(text_[position_])) ++position_;
}

bool JsonCursor::take(char token) noexcept {
  skipWhitespace();
  if (position_ >= text_.size() || text_[position_] != token) return false;
  ++position_;
  return true;
}

bool JsonCursor::isAtEnd() noexcept {
  skipWhitespace();
  return position_ == text_.size();
}

// Called after the backslash.
bool JsonCursor::readEscape(std::string& out) {
  auto rest = text_.substr(position_);
  if (!appendJsonEscape(rest, out)) return false;
  // appendJsonEscape cuts what it read off the front of rest, which still ends where text_ ends,
  // so the length left gives the new index.
  position_ = text_.size() - rest.size();
  return true;
}

std::optional<std::string> JsonCursor::readString() {
  skipWhitespace();
  if (position_ >= text_.size() || text_[position_] != '"') return std::nullopt;
  const auto opening = position_;
  // Sized once to the text as written, which its escapes only shorten: a text of megabytes is
  // not copied again at every doubling.
  std::string out;
  // For "ab\n" as written, six bytes with its quotes, four are reserved and three used. Without a
  // closing quote nothing is reserved, and the loop below ends with no result.
  if (skipString()) out.reserve(position_ - opening - 2);
  position_ = opening + 1;
  auto runStart = position_;
  while (position_ < text_.size()) {
    uint64_t word = 0;
    // A word with a special byte is not passed: the single-byte steps below walk up to that byte,
    // trying a word again after each step. memcpy is used because position_ need not be aligned
    // for uint64_t.
    while (position_ + kWordBytes <= text_.size()) {
      std::memcpy(&word, text_.data() + position_, kWordBytes);
      if (hasSpecialByte(word)) break;
      position_ += kWordBytes;
    }
    if (position_ >= text_.size()) break;
    const auto byte = static_cast<unsigned char>(text_[position_]);
    if (byte == '"') {
      out.append(text_, runStart, position_ - runStart);
      ++position_;
      return out;
    }
    if (byte < kFirstNonControl) return std::nullopt;
    if (byte == '\\') {
      out.append(text_, runStart, position_ - runStart);
      ++position_;
      if (!readEscape(out)) return std::nullopt;
      runStart = position_;
      continue;
    }
    if (byte >= kFirstNonAscii) {
      const auto sequence = scanUtf8Sequence(text_.substr(position_));
      if (!sequence.isWellFormed) return std::nullopt;
      position_ += sequence.length;
      continue;
    }
    ++position_;
  }
  return std::nullopt;
}

std::optional<std::string_view> JsonCursor::readPlainKey() noexcept {
  if (!take('"')) return std::nullopt;
  const auto start = position_;
  while (position_ < text_.size() && text_[position_] != '"') {
    const auto byte = static_cast<unsigned char>(text_[position_]);
    if (byte < kFirstNonControl || byte >= kFirstNonAscii || byte == '\\') return std::nullopt;
    ++position_;
  }
  if (position_ >= text_.size()) return std::nullopt;
  const auto name = text_.substr(start, position_ - start);
  ++position_;
  if (!take(':')) return std::nullopt;
  return name;
}

std::optional<bool> JsonCursor::readBool() noexcept {
  skipWhitespace();
  for (const auto literal : {std::string_view("true"), std::string_view("false")}) {
    // Only the literal itself is matched: "truex" gives true and leaves the cursor on "x", for the
    // caller's next take or isAtEnd to refuse.
    if (text_.substr(position_, literal.size()) == literal) {
      position_ += literal.size();
      return literal.front() == 't';
    }
  }
  return std::nullopt;
}

bool JsonCursor::readNull() noexcept {
  skipWhitespace();
  constexpr std::string_view kNull = "null";
  if (text_.substr(position_, kNull.size()) != kNull) return false;
  position_ += kNull.size();
  return true;
}

// Walks the JSON grammar first because std::from_chars is looser and would take "1." or "inf". A
// point or an exponent clears isInteger whatever the value, so "1e2" does not count as an integer.
std::optional<JsonCursor::NumberText> JsonCursor::scanNumber() noexcept {
  skipWhitespace();
  const auto start = position_;
  const auto isDigitAt = [this](std::size_t at) { return at < text_.size() && isDigit(text_[at]); };
  const auto skipDigits = [&] {
    while (isDigitAt(position_)) ++position_;
  };
  if (position_ < text_.size() && text_[position_] == '-') ++position_;
  if (!isDigitAt(position_)) return std::nullopt;
  // A leading zero stands alone: "01" is a zero followed by something that is no JSON.
  if (text_[position_] == '0') {
    ++position_;
  } else {
    skipDigits();
  }
  bool isInteger = true;
  if (position_ < text_.size() && text_[position_] == '.') {
    isInteger = false;
    if (!isDigitAt(++position_)) return std::nullopt;
    skipDigits();
  }
  if (position_ < text_.size() && (text_[position_] == 'e' || text_[position_] == 'E')) {
    isInteger = false;
    ++position_;
    if (position_ < text_.size() && (text_[position_] == '+' || text_[position_] == '-')) {
      ++position_;
    }
    if (!isDigitAt(position_)) return std::nullopt;
    skipDigits();
  }
  return NumberText{text_.substr(start, position_ - start), isInteger};
}

std::optional<int64_t> JsonCursor::readInteger() noexcept {
  const auto number = scanNumber();
  if (!number || !number->isInteger) return std::nullopt;
  int64_t value = 0;
  const auto* end = number->text.data() + number->text.size();
  const auto [stop, error] = std::from_chars(number->text.data(), end, value);
  if (error != std::errc() || stop != end) return std::nullopt;
  return value;
}

std::optional<double> JsonCursor::readDouble() noexcept {
  const auto number = scanNumber();
  if (!number) return std::nullopt;
  const auto* end = number->text.data() + number->text.size();
  // An integer goes through int64_t, so "-0" becomes plain 0.0 without its sign, and one that does
  // not fit int64_t is not read.
  if (number->isInteger) {
    int64_t whole = 0;
    const auto [stop, error] = std::from_chars(number->text.data(), end, whole);
    if (error != std::errc() || stop != end) return std::nullopt;
    return static_cast<double>(whole);
  }
  // Both conversions round correctly, so they agree wherever both give a normal number.
  double value = 0;
  const auto [stop, error] = std::from_chars(number->text.data(), end, value);
  // Zero is let through by its own test because isnormal is false for it too; a subnormal such as
  // 1e-310 is refused, and 1e400 fails through error.
  if (error != std::errc() || stop != end || (value != 0 && !std::isnormal(value))) {
    return std::nullopt;
  }
  return value;
}

// Called on the opening quote; leaves the cursor after the closing one.
bool JsonCursor::skipString() noexcept {
  const auto first = position_ + 1;
  for (auto from = first; from < text_.size();) {
    const auto* quote =
        static_cast<const char*>(std::memchr(text_.data() + from, '"', text_.size() - from));
    if (quote == nullptr) break;
    const auto at = static_cast<std::size_t>(quote - text_.data());
    // The escaped character, a quote included, ends nothing: a quote after an odd run of
    // backslashes is escaped.
    std::size_t backslashes = 0;
    while (at - backslashes > first && text_[at - backslashes - 1] == '\\') ++backslashes;
    // In "a\\" two backslashes stand before the last quote and escape each other, so the string
    // ends there; after a single one the search goes on behind the quote.
    if (backslashes % 2 == 0) {
      position_ = at + 1;
      return true;
    }
    from = at + 1;
  }
  position_ = text_.size();
  return false;
}

// One depth counts both kinds of bracket, so [1} passes as a value here. Brackets inside strings
// do not count, because skipString jumps over them.
std::optional<std::string_view> JsonCursor::skipValue() noexcept {
  skipWhitespace();
  const auto start = position_;
  std::size_t depth = 0;
  while (position_ < text_.size()) {
    const char character = text_[position_];
    if (character == '"') {
      if (!skipString()) return std::nullopt;
    } else if (character == '{' || character == '[') {
      ++depth;
      ++position_;
    } else if (character == '}' || character == ']') {
      if (depth == 0) break;
      --depth;
      ++position_;
    } else if (depth == 0 && (character == ',' || isWhitespace(character))) {
      break;
    } else {
      ++position_;
    }
    // character is the one just passed: a string, or the bracket that brings depth back to zero,
    // completes the value. Numbers and literals end at the tests above instead.
    if (depth == 0 && (character == '"' || character == '}' || character == ']')) break;
  }
  if (depth != 0 || position_ == start) return std::nullopt;
  return text_.substr(start, position_ - start);
}

std::optional<std::string_view> JsonCursor::readCheckedValue(std::size_t depthLimit) {
  skipWhitespace();
  const auto start = position_;
  if (!skipCheckedValue(depthLimit)) return std::nullopt;
  return text_.substr(start, position_ - start);
}

// Scalars pass with any depthLimit, and each array or object hands one less to its contents: with
// a limit of 1, [1] is read and [[1]] is not. This also bounds the recursion.
bool JsonCursor::skipCheckedValue(std::size_t depthLimit) {
  skipWhitespace();
  if (position_ >= text_.size()) return false;
  switch (text_[position_]) {
    case '"':
      return readString().has_value();
    case 't':
    case 'f':
      return readBool().has_value();
    case 'n':
      return readNull();
    case '{':
      return depthLimit > 0 && readObject([this, depthLimit](std::string_view) {
               return skipCheckedValue(depthLimit - 1);
             });
    case '[':
      if (depthLimit == 0) return false;
      ++position_;
      if (take(']')) return true;
      do {
        // After a comma a value must follow: for [1,] this call meets the closing bracket, falls
        // to readDouble and fails.
        if (!skipCheckedValue(depthLimit - 1)) return false;
      } while (take(','));
      return take(']');
    default:
      return readDouble().has_value();
  }
}

}  // namespace brivel::platform
