/*
 * Fills a popup from a message and a list of details. setContent keeps copies of both, and rebuild
 * empties the column and fills it again from them: the heading, then the message alone when there
 * are no details, else a scroll area with one row for each detail. Colours are fixed into the
 * labels as they are made, so a palette change runs the same rebuild from the kept copies.
 */
#include "app/windows/connection_diagnostics_popover.hpp"

#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/core/connection_diagnostic_sources.hpp"
#include "app/platform/tokens.hpp"
#include "app/windows/label_style.hpp"

namespace brivel::app {

namespace {

// Marks the row widgets: the dividers are direct children of the same content widget, and rows()
// must leave them out.
constexpr const char* kRowProperty = "diagnosticRow";

QLabel* popoverLabel(const std::string& text, int pixelSize, QFont::Weight weight,
                     const QColor& color, QWidget* parent) {
  auto* label = new QLabel(QString::fromStdString(text), parent);
  label->setTextFormat(Qt::PlainText);
  label->setFont(chromeFont(pixelSize, weight));
  setTextColor(label, color);
  return label;
}

void makeSelectable(QLabel* label) {
  label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  label->setWordWrap(true);
}

/// Cuts `text` to what fits in two lines of `width` pixels, ending in an ellipsis when cut.
QString twoLines(const QString& text, const QFont& font, int width) {
  const QFontMetrics metrics(font);
  if (metrics.horizontalAdvance(text) <= width) return text;
  int firstEnd = 0;
  // Grows the first line one character at a time while it still fits, so the break can fall inside
  // a word. If 60 characters fit, those make the first line and the rest is elided to the same
  // width.
  while (firstEnd < text.size() && metrics.horizontalAdvance(text.left(firstEnd + 1)) <= width) {
    ++firstEnd;
  }
  return text.left(firstEnd) + "\n" + metrics.elidedText(text.mid(firstEnd), Qt::ElideRight, width);
}

}  // namespace

ConnectionDiagnosticsPopover::ConnectionDiagnosticsPopover(QWidget* parent)
    : QFrame(parent, Qt::Popup) {
  // A click on the button that opened it closes it and stops there, so the button toggles.
  setAttribute(Qt::WA_NoMouseReplay);
  setFrameShape(QFrame::StyledPanel);
  setFixedWidth(kWidth);
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(14, 14, 14, 14);
  column_->setSpacing(12);
}

void ConnectionDiagnosticsPopover::setContent(const std::string& message,
                                              const std::vector<ConnectionDiagnosticDetail>& details) {
  message_ = message;
  details_ = details;
  rebuild();
}

// Empty before the first content and when only the message is shown, as there is no list then. The
// pointers belong to the list and are dead after the next rebuild.
std::vector<QWidget*> ConnectionDiagnosticsPopover::rows() const {
  std::vector<QWidget*> rows;
  if (list_ == nullptr || list_->widget() == nullptr) return rows;
  for (auto* child : list_->widget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (child->property(kRowProperty).toBool()) rows.push_back(child);
  }
  return rows;
}

void ConnectionDiagnosticsPopover::rebuild() {
  // Deleting the scroll area takes its rows with it. list_ is cleared right after, or rows() would
  // follow a dead pointer once the message-only branch returns early.
  while (auto* item = column_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  list_ = nullptr;
  const auto& colors = palette();
  const QColor primary = Tokens::Transcript::primaryText(colors);
  const QColor secondary = Tokens::Transcript::secondaryText(colors);
  // 28 is the left and right margins of 14 each; with a frame 1 pixel wide this gives 460 - 28 - 2
  // = 430.
  const int contentWidth = kWidth - 28 - 2 * frameWidth();

  column_->addWidget(popoverLabel("Diagnostics", 13, QFont::DemiBold, primary, this));
  if (details_.empty()) {
    auto* message = popoverLabel(message_, 12, QFont::Normal, secondary, this);
    makeSelectable(message);
    message->setFixedWidth(contentWidth);
    column_->addWidget(message);
    return;
  }

  // Has no parent until setWidget below hands it to the scroll area, which then owns it.
  auto* content = new QWidget();
  auto* rows = new QVBoxLayout(content);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(0);
  for (std::size_t position = 0; position < details_.size(); ++position) {
    const auto& detail = details_[position];
    auto* row = new QWidget(content);
    row->setObjectName(QString::fromStdString(detail.id));
    row->setProperty(kRowProperty, true);
    auto* lines = new QVBoxLayout(row);
    lines->setContentsMargins(0, 9, 0, 9);
    lines->setSpacing(5);
    auto* header = new QHBoxLayout();
    header->setSpacing(8);
    header->addWidget(popoverLabel(detail.group, 11, QFont::DemiBold, primary, row));
    header->addWidget(popoverLabel(ConnectionDiagnosticSources::capitalizedSeverity(detail.severity),
                                   10, QFont::Medium, secondary, row));
    header->addStretch(1);
    lines->addLayout(header);
    auto* title = popoverLabel(detail.title, 12, QFont::Medium, primary, row);
    title->setWordWrap(true);
    lines->addWidget(title);
    if (detail.path && !detail.path->empty()) {
      auto* path = popoverLabel("", 10, QFont::Normal, secondary, row);
      QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
      mono.setPixelSize(10);
      path->setFont(mono);
      path->setObjectName("path");
      // Measured in the font the label draws with. The label does not wrap, so its second line
      // comes from the break put in here.
      path->setText(twoLines(QString::fromStdString(*detail.path), mono, contentWidth - 16));
      path->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
      lines->addWidget(path);
    }
    auto* message = popoverLabel(detail.message, 11, QFont::Normal, secondary, row);
    makeSelectable(message);
    lines->addWidget(message);
    rows->addWidget(row);
    // Rules go between rows only: three details get two.
    if (position + 1 < details_.size()) {
      auto* divider = new QFrame(content);
      divider->setObjectName("divider");
      divider->setFixedHeight(1);
      divider->setAutoFillBackground(true);
      QPalette dividerColors = divider->palette();
      dividerColors.setColor(QPalette::Window, Tokens::Chrome::divider(colors));
      divider->setPalette(dividerColors);
      rows->addWidget(divider);
    }
  }
  list_ = new QScrollArea(this);
  list_->setFrameShape(QFrame::NoFrame);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setWidgetResizable(true);
  list_->setWidget(content);
  list_->setFixedWidth(contentWidth);
  // The rows are 16 pixels narrower than the list, which leaves room at the side for a vertical
  // scroll bar.
  content->setFixedWidth(contentWidth - 16);
  content->adjustSize();
  // Rows 200 pixels high in all give a list of 200; rows of 900 stop at 320 and scroll.
  list_->setFixedHeight(std::min(kMaxListHeight, content->sizeHint().height()));
  column_->addWidget(list_);
}

void ConnectionDiagnosticsPopover::changeEvent(QEvent* event) {
  QFrame::changeEvent(event);
  // rebuild sets palettes on child widgets only, so it does not bring this event about again.
  if (event->type() == QEvent::PaletteChange) rebuild();
}

}  // namespace brivel::app
