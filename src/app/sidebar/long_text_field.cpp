#include "app/sidebar/long_text_field.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "app/core/shown_title.hpp"

namespace brivel::app {

namespace {

constexpr QChar kMark(0x2026);

}  // namespace

LongTextField::LongTextField(const QString& text, QWidget* parent) : QLineEdit(parent) {
  const std::string bytes = text.toStdString();
  // As many units as the text's own: a unit the conversion replaced stays one unit.
  const auto shownUnits =
      QString::fromStdString(bytes.substr(0, ShownTitle::shownLength(bytes))).size();
  if (shownUnits == text.size()) {
    setText(text);
  } else {
    rest_ = text.mid(shownUnits);
    markAt_ = shownUnits;
    setText(text.left(shownUnits) + kMark);
  }
  shown_ = QLineEdit::text();
  connect(this, &QLineEdit::textChanged, this, [this](const QString& changed) { follow(changed); });
}

QString LongTextField::wholeText() const {
  const QString shown = text();
  if (markAt_ < 0) return shown;
  return shown.left(markAt_) + rest_ + shown.mid(markAt_ + 1);
}

void LongTextField::follow(const QString& text) {
  const QString before = std::exchange(shown_, text);
  if (rest_.isEmpty()) return;
  if (markAt_ < 0) {
    // An undo gives back the very text the mark was taken from.
    if (text == shownWithMark_) markAt_ = markAtBeforeRemoval_;
    return;
  }
  // Every change replaces one run of the text and leaves the caret at the end of what it put
  // there, so what follows the caret is unchanged: that places a change beside a typed "…".
  const qsizetype unchangedEnd = std::min(before.size(), text.size() - cursorPosition());
  qsizetype suffix = 0;
  while (suffix < unchangedEnd &&
         before[before.size() - 1 - suffix] == text[text.size() - 1 - suffix]) {
    ++suffix;
  }
  const qsizetype prefixEnd = std::min(before.size(), text.size()) - suffix;
  qsizetype prefix = 0;
  while (prefix < prefixEnd && before[prefix] == text[prefix]) ++prefix;
  const qsizetype replacedEnd = before.size() - suffix;
  if (markAt_ >= replacedEnd) {
    markAt_ += text.size() - before.size();
  } else if (markAt_ >= prefix) {
    shownWithMark_ = before;
    markAtBeforeRemoval_ = markAt_;
    markAt_ = -1;
  }
}

}  // namespace brivel::app
