#include "app/composer/slash_suggestions_panel.hpp"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "app/platform/tokens.hpp"
#include "app/windows/label_style.hpp"

namespace brivel::app {

SlashSuggestionsPanel::SlashSuggestionsPanel(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_ShowWithoutActivating);
  hide();
}

void SlashSuggestionsPanel::setSuggestions(std::vector<runtime::SlashCommand> suggestions, int selectedIndex) {
  suggestions_ = std::move(suggestions);
  selectedIndex_ = selectedIndex;
  update();
}

int SlashSuggestionsPanel::panelHeight() const {
  return 2 * kVerticalPadding + static_cast<int>(suggestions_.size()) * kRowHeight;
}

void SlashSuggestionsPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 10, 10);
  // Qt has no translucent material; the window colour, nearly opaque, stands in for it.
  painter.fillPath(shape, Tokens::withOpacity(Tokens::Chrome::panelBackground(palette()), 0.97));
  painter.strokePath(shape, QPen(Tokens::Chrome::panelBorder(palette()), 0.5));

  const QFont nameFont = chromeFont(12, QFont::Medium);
  const QFont summaryFont = chromeFont(12, QFont::Normal);
  const QFont returnFont = chromeFont(10, QFont::Normal);
  const QColor accent = palette().color(QPalette::Highlight);
  for (std::size_t i = 0; i < suggestions_.size(); ++i) {
    const auto& command = suggestions_[i];
    const bool highlighted = static_cast<int>(i) == selectedIndex_;
    const QRect row(0, kVerticalPadding + static_cast<int>(i) * kRowHeight, width(), kRowHeight);
    if (highlighted) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(accent);
      painter.drawRoundedRect(QRectF(row).adjusted(4, 0, -4, 0), 6, 6);
    }
    QRect text = row.adjusted(10, 0, -10, 0);
    if (command.acceptsArgs) {
      painter.setFont(returnFont);
      painter.setPen(highlighted ? Tokens::withOpacity(Tokens::Chrome::onAccent(palette()), 0.7)
                                 : Tokens::Transcript::tertiaryText(palette()));
      painter.drawText(text, Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("\u23CE"));
      text.setRight(text.right() - 16);
    }
    const QString name = "/" + QString::fromStdString(command.name);
    painter.setFont(nameFont);
    painter.setPen(highlighted ? Tokens::Chrome::onAccent(palette()) : Tokens::Transcript::primaryText(palette()));
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, name);
    const int nameWidth = QFontMetrics(nameFont).horizontalAdvance(name) + 8;
    painter.setFont(summaryFont);
    painter.setPen(highlighted ? Tokens::withOpacity(Tokens::Chrome::onAccent(palette()), 0.85)
                                 : Tokens::Transcript::secondaryText(palette()));
    const QRect summary = text.adjusted(nameWidth, 0, 0, 0);
    painter.drawText(summary, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(summaryFont).elidedText(QString::fromStdString(command.summary),
                                                          Qt::ElideRight, summary.width()));
  }
}

void SlashSuggestionsPanel::mousePressEvent(QMouseEvent* event) {
  const int index = (static_cast<int>(event->position().y()) - kVerticalPadding) / kRowHeight;
  if (index < 0 || index >= static_cast<int>(suggestions_.size()) || !onPick_) return;
  event->accept();
  onPick_(suggestions_[static_cast<std::size_t>(index)]);
}

}  // namespace brivel::app
