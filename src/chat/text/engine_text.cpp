#include "chat/text/engine_text.hpp"

#include <QChar>
#include <utf8proc.h>

namespace brivel::chat {
namespace {

constexpr char16_t kWordJoiner = u'\u2060';
constexpr char16_t kZeroWidthSpace = u'\u200B';
constexpr char32_t kZeroWidthJoiner = U'\u200D';
// The canonical combining class of viramas, after which a consonant joins the one before.
constexpr int kViramaClass = 9;

bool isConjoiningJamo(char32_t code) {
  return (code >= 0x1100 && code <= 0x11FF) || (code >= 0xA960 && code <= 0xA97F) ||
         (code >= 0xD7B0 && code <= 0xD7FF);
}

bool isPrintableAscii(char32_t code) { return code >= 0x20 && code < 0x7F; }

bool isEmojiModifier(char32_t code) { return code >= 0x1F3FB && code <= 0x1F3FF; }

int boundClass(char32_t code) {
  return utf8proc_get_property(static_cast<utf8proc_int32_t>(code))->boundclass;
}

// What the grapheme rules join after a zero-width joiner: a pictograph (an emoji sequence such
// as a family), not a letter, which starts a character of its own there.
bool isPictograph(char32_t code) {
  return boundClass(code) == UTF8PROC_BOUNDCLASS_EXTENDED_PICTOGRAPHIC;
}

// Marks, selectors and format characters (joiners, bidi controls, tags): nothing of their own
// to draw at the pen.
bool takesNoRoom(char32_t code) {
  switch (QChar::category(code)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_Enclosing:
    case QChar::Other_Format:
      return true;
    default:
      return false;
  }
}

// Whether the grapheme rules keep `code` with the character before it, `previous`: extenders
// and spacing marks whatever their general category (a Thai or Lao vowel, a halfwidth sound
// mark), and anything after a prepended mark.
bool extendsGrapheme(char32_t previous, char32_t code) {
  switch (boundClass(code)) {
    case UTF8PROC_BOUNDCLASS_EXTEND:
    case UTF8PROC_BOUNDCLASS_SPACINGMARK:
    case UTF8PROC_BOUNDCLASS_ZWJ:
    case UTF8PROC_BOUNDCLASS_E_MODIFIER:
      return true;
    default:
      return boundClass(previous) == UTF8PROC_BOUNDCLASS_PREPEND;
  }
}

// Whether the engine puts `code` in the cluster of the character before it, `previous`.
bool joinsPrevious(char32_t previous, char32_t code) {
  return takesNoRoom(code) || QChar::category(code) == QChar::Mark_SpacingCombining ||
         isConjoiningJamo(code) || isEmojiModifier(code) ||
         (previous == kZeroWidthJoiner && isPictograph(code)) ||
         QChar::combiningClass(previous) == kViramaClass || extendsGrapheme(previous, code);
}

}  // namespace

std::u16string engineText(std::u16string_view text) {
  std::u16string result(text);
  // Code points in the current run, its base included; 0 after a cut, where a new run starts.
  int joined = 0;
  char32_t previous = 0;
  for (std::size_t index = 0; index < result.size();) {
    // A printable ASCII character after another joins nothing: the common case, without the
    // look-ups.
    if (isPrintableAscii(result[index]) && isPrintableAscii(previous)) {
      joined = 1;
      previous = result[index];
      ++index;
      continue;
    }
    const bool pair = QChar::isHighSurrogate(result[index]) && index + 1 < result.size() &&
                      QChar::isLowSurrogate(result[index + 1]);
    const std::size_t units = pair ? 2 : 1;
    char32_t code = pair ? QChar::surrogateToUcs4(result[index], result[index + 1]) : result[index];
    if (QChar::category(code) == QChar::Other_Control && code != U'\t') {
      code = kWordJoiner;
      result[index] = kWordJoiner;
    }
    if (joined == 0 || !joinsPrevious(previous, code)) {
      joined = 1;
    } else if (joined < kMaxJoinedCodePoints) {
      ++joined;
    } else {
      // Past the bound, further characters that take no room go the same way; one that takes
      // room starts a new run after the space.
      if (!takesNoRoom(code)) joined = 0;
      result.replace(index, units, units, kZeroWidthSpace);
      code = kZeroWidthSpace;
    }
    previous = code;
    index += units;
  }
  return result;
}

}  // namespace brivel::chat
