/*
 * Finds where left-to-right text may first be turned, by looking up the bidi class of one code
 * point after another and stopping at the first right-to-left, Arabic number or explicit
 * formatting class.
 */
#include "chat/text/bidi_turns.hpp"

namespace brivel::chat {

bool isExplicitBidiFormatting(QChar::Direction direction) {
  switch (direction) {
    case QChar::DirLRE:
    case QChar::DirLRO:
    case QChar::DirRLE:
    case QChar::DirRLO:
    case QChar::DirPDF:
    case QChar::DirLRI:
    case QChar::DirRLI:
    case QChar::DirFSI:
    case QChar::DirPDI:
      return true;
    default:
      return false;
  }
}

qsizetype firstTurningCharacter(const QString& text) {
  for (qsizetype index = 0; index < text.size(); ++index) {
    char32_t code = text[index].unicode();
    const bool pair = text[index].isHighSurrogate() && index + 1 < text.size() &&
                      text[index + 1].isLowSurrogate();
    // A lone surrogate keeps its own unit value for the lookup.
    if (pair) code = QChar::surrogateToUcs4(text[index], text[index + 1]);
    const auto direction = QChar::direction(code);
    if (direction == QChar::DirR || direction == QChar::DirAL || direction == QChar::DirAN ||
        isExplicitBidiFormatting(direction)) {
      return index;
    }
    // Skips the low half, so it is not classed separately.
    if (pair) ++index;
  }
  return text.size();
}

}  // namespace brivel::chat
