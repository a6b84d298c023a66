#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brivel::platform {

/// A forward-only reader over one JSON text, for the fast paths of readers of stored records:
/// it builds no document. It reads only what it can read exactly as parseJson would, and says
/// "not read" (false or nothing) for anything else, never throwing, so that its caller can
/// hand the whole text to the full parser and get that parser's value or error. A value on
/// the stack of one caller; the text must outlive it.
class JsonCursor {
 public:
  explicit JsonCursor(std::string_view text) noexcept : text_(text) {}

  /// Takes `token` after any whitespace; false, and only the whitespace taken, when something
  /// else comes next.
  [[nodiscard]] bool take(char token) noexcept;
  /// A string with its escapes resolved. Nothing for a string the full parser refuses
  /// (ill-formed UTF-8, a raw control character, a bad escape or a lone surrogate).
  [[nodiscard]] std::optional<std::string> readString();
  /// A member name and the colon after it, as a view into the text. Nothing for a name that
  /// holds an escape, a control character or a byte beyond ASCII: the names of stored records
  /// never do, so those are left to the full parser.
  [[nodiscard]] std::optional<std::string_view> readPlainKey() noexcept;
  [[nodiscard]] std::optional<bool> readBool() noexcept;
  /// Takes a null; false, and only the whitespace taken, when something else comes next.
  [[nodiscard]] bool readNull() noexcept;
  /// A number written without fraction or exponent that fits a signed 64-bit integer.
  [[nodiscard]] std::optional<int64_t> readInteger() noexcept;
  /// Any number, as a double: an integer as the nearest double, as the full parser converts
  /// it. Nothing for one beyond the range of a double or too small for a normal one.
  [[nodiscard]] std::optional<double> readDouble() noexcept;
  /// The text of the next value, found by matching brackets outside strings. Not checked: the
  /// caller hands it to the full parser, which refuses it if it is no JSON.
  [[nodiscard]] std::optional<std::string_view> skipValue() noexcept;
  /// The text of the next value, read through as the full parser would read it: strings,
  /// numbers and literals as the readers above take them, arrays and objects (of plain member
  /// names) nesting at most `depthLimit` deep. Nothing for anything else, so a reader that
  /// skips members it does not need still refuses what the full parser refuses.
  [[nodiscard]] std::optional<std::string_view> readCheckedValue(std::size_t depthLimit);
  /// Whether only whitespace is left.
  [[nodiscard]] bool isAtEnd() noexcept;

  /// Reads an object, calling `onMember(name)` with the cursor on each member's value; the
  /// call reads the value and gives whether it could. False when a call does, or when the text
  /// is no object of plain member names.
  template <class OnMember>
  [[nodiscard]] bool readObject(OnMember&& onMember) {
    if (!take('{')) return false;
    if (take('}')) return true;
    do {
      const auto name = readPlainKey();
      if (!name || !onMember(*name)) return false;
    } while (take(','));
    return take('}');
  }

 private:
  void skipWhitespace() noexcept;
  [[nodiscard]] bool readEscape(std::string& out);
  [[nodiscard]] bool skipString() noexcept;
  [[nodiscard]] bool skipCheckedValue(std::size_t depthLimit);
  /// The text of the next number, and whether it is written as an integer; nothing when the
  /// text there is no JSON number.
  struct NumberText {
    std::string_view text;
    bool isInteger = false;
  };
  [[nodiscard]] std::optional<NumberText> scanNumber() noexcept;

  std::string_view text_;
  std::size_t position_ = 0;
};

}  // namespace brivel::platform
