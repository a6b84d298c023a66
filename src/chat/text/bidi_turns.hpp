#pragma once

#include <QChar>
#include <QString>

namespace brivel::chat {

/// Whether a character of this bidi class embeds, overrides or isolates what follows it.
[[nodiscard]] bool isExplicitBidiFormatting(QChar::Direction direction);

/// Where the first character that can turn text around stands (a right-to-left letter, an
/// Arabic number, an explicit embedding, override or isolate), or the text's length: everything
/// before it lies left to right at the paragraph's level.
[[nodiscard]] qsizetype firstTurningCharacter(const QString& text);

}  // namespace brivel::chat
