/*
 * Escapes text into a paragraph whose pre-wrap style keeps its spaces and line breaks.
 */
#include "app/platform/plain_text_tool_tip.hpp"

#include <QString>

namespace brivel::app {

QString plainTextToolTip(const QString& text) {
  if (text.isEmpty()) return {};
  return QStringLiteral("<p style='white-space:pre-wrap'>%1</p>").arg(text.toHtmlEscaped());
}

}  // namespace brivel::app
