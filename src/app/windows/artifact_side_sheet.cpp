#include "app/windows/artifact_side_sheet.hpp"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPaintEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextLayout>
#include <QTextOption>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "app/core/artifact_side_sheet_metrics.hpp"
#include "app/platform/symbol_icon.hpp"
#include "app/platform/tokens.hpp"
#include "app/windows/elided_label.hpp"
#include "app/windows/label_style.hpp"
#include "chat/text/chat_theme.hpp"
#include "chat/text/qt_font.hpp"
#include "platform/emoji_clusters.hpp"

namespace brivel::app {

namespace {

// The transcript's tool output font: fixed pitch at 12 pixels, whatever fonts are installed.
QFont monospacedFont() { return chat::qtFont(chat::ChatTheme::Font::toolOutput()); }

/// What the text view lays out in place of a colour emoji cluster: an empty wide letter, and
/// joiners that keep it one cluster of the same length, so that the positions, the cursor's
/// steps and a copy stay those of the text. Laid out in its own font, a colour emoji is
/// measured by decoding its image, each time a line that holds it is laid out.
constexpr char16_t kEmojiStandIn = u'\u3164';
constexpr char16_t kJoiner = u'\u200D';

/// The sheet's text view, its text inset 16 pixels at the sides and 14 at the top and bottom. A
/// copy or drag of its selection takes the content the selection shows, as `contentOf` gives it.
/// The colour emoji clusters of `text` hold stand-ins in the document, and are drawn over them
/// from `pictures`.
class ArtifactTextView : public QPlainTextEdit {
 public:
  ArtifactTextView(QWidget* parent, EmojiPictures& pictures)
      : QPlainTextEdit(parent), pictures_(pictures) {
    setViewportMargins(16, 14, 16, 14);
  }

  std::function<QString(int from, int to)> contentOf;
  /// Called before each paint with the number of the first line on screen.
  std::function<void(int firstLine)> beforePaint;

  /// Shows `text`, its colour emoji clusters `emoji` drawn as pictures.
  void setText(std::u16string_view text, std::vector<platform::EmojiCluster> emoji) {
    emoji_ = std::move(emoji);
    QString shown(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
    for (const auto& cluster : emoji_) {
      const auto start = static_cast<qsizetype>(cluster.start);
      shown[start] = QChar(kEmojiStandIn);
      for (qsizetype unit = 1; unit < static_cast<qsizetype>(cluster.length); ++unit) {
        shown[start + unit] = QChar(kJoiner);
      }
    }
    text_ = text;
    setPlainText(shown);
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    if (beforePaint) beforePaint(firstVisibleBlock().blockNumber());
    QPlainTextEdit::paintEvent(event);
    drawEmoji(event->rect());
  }

  QMimeData* createMimeDataFromSelection() const override {
    const auto cursor = textCursor();
    auto* mime = new QMimeData;
    mime->setText(contentOf(cursor.selectionStart(), cursor.selectionEnd()));
    return mime;
  }

 private:
  /// Draws the pictures of the emoji on the blocks that `area` shows over their stand-ins,
  /// with the blocks placed as QPlainTextEdit paints them.
  void drawEmoji(const QRect& area) {
    if (emoji_.empty()) return;
    QPainter painter(viewport());
    const auto ink = palette().color(QPalette::Text);
    const auto ratio = viewport()->devicePixelRatioF();
    auto offset = contentOffset();
    for (auto block = firstVisibleBlock(); block.isValid() && offset.y() <= area.bottom();
         block = block.next()) {
      const auto height = blockBoundingRect(block).height();
      const auto* layout = block.layout();
      const auto start = static_cast<std::size_t>(block.position());
      const auto end = start + static_cast<std::size_t>(block.length());
      for (auto cluster =
               std::ranges::lower_bound(emoji_, start, {}, &platform::EmojiCluster::start);
           cluster != emoji_.end() && cluster->start < end; ++cluster) {
        const auto at = static_cast<int>(cluster->start - start);
        const auto line = layout->lineForTextPosition(at);
        if (!line.isValid()) continue;
        const auto left = line.cursorToX(at);
        const auto right = line.cursorToX(at + static_cast<int>(cluster->length));
        const QRectF slot(offset + layout->position() + QPointF(left, line.y()),
                          QSizeF(right - left, line.height()));
        const auto& picture = pictures_.picture(
            QString(reinterpret_cast<const QChar*>(text_.data() + cluster->start),
                    static_cast<qsizetype>(cluster->length)),
            font(), ink, slot.size().toSize(), ratio);
        const auto size = picture.deviceIndependentSize();
        painter.drawPixmap(QPointF(slot.center().x() - size.width() / 2,
                                   slot.center().y() - size.height() / 2),
                           picture);
      }
      offset.ry() += height;
    }
  }

  EmojiPictures& pictures_;
  /// The shown text, and its colour emoji clusters.
  std::u16string_view text_;
  std::vector<platform::EmojiCluster> emoji_;
};

QString fromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString colorText(const QColor& color) { return color.name(QColor::HexArgb); }

QToolButton* headerButton(const QString& help, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setAutoRaise(true);
  button->setToolTip(help);
  button->setAccessibleName(help);
  button->setIconSize(QSize(14, 14));
  button->setFocusPolicy(Qt::TabFocus);
  return button;
}

}  // namespace

ArtifactSideSheet::ArtifactSideSheet(QWidget* parent) : QWidget(parent) {
  setMinimumWidth(static_cast<int>(ArtifactSideSheetMetrics::minWidth));

  header_ = new QWidget(this);
  header_->setAutoFillBackground(true);
  auto* headerRow = new QHBoxLayout(header_);
  headerRow->setContentsMargins(14, 10, 14, 10);
  headerRow->setSpacing(10);

  auto* textBlock = new QVBoxLayout();
  textBlock->setSpacing(3);
  auto* titleRow = new QHBoxLayout();
  titleRow->setSpacing(8);
  title_ = new ElidedLabel(Qt::ElideMiddle, header_);
  title_->setFont(chromeFont(13, QFont::DemiBold));
  badge_ = new QLabel(header_);
  badge_->setTextFormat(Qt::PlainText);
  badge_->setFont(chromeFont(10, QFont::Medium));
  badge_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  titleRow->addWidget(title_);
  titleRow->addWidget(badge_);
  titleRow->addStretch(1);
  subtitle_ = new QLabel(header_);
  subtitle_->setTextFormat(Qt::PlainText);
  subtitle_->setFont(chromeFont(11, QFont::Normal));
  textBlock->addLayout(titleRow);
  textBlock->addWidget(subtitle_);
  headerRow->addLayout(textBlock, 1);

  copyButton_ = headerButton(tr("Copy"), header_);
  closeButton_ = headerButton(tr("Close"), header_);
  headerRow->addWidget(copyButton_);
  headerRow->addWidget(closeButton_);
  QObject::connect(copyButton_, &QToolButton::clicked, this, [this] { copyContent(); });
  QObject::connect(closeButton_, &QToolButton::clicked, this, [this] {
    if (onClose_) onClose_();
  });

  auto* divider = new QWidget(this);
  divider->setObjectName("divider");
  divider->setFixedHeight(1);
  divider->setAutoFillBackground(true);

  auto* textView = new ArtifactTextView(this, emojiPictures_);
  textView->contentOf = [this](int from, int to) {
    if (!artifact_ || !display_) return QString();
    return fromUtf8(display_->contentBetween(artifact_->content.view(),
                                             static_cast<std::size_t>(from),
                                             static_cast<std::size_t>(to)));
  };
  textView->beforePaint = [this](int firstLine) { colourLinesFrom(firstLine); };
  textView_ = textView;
  textView_->setReadOnly(true);
  // Nothing to undo in a view that cannot be edited: the line height given to every line would
  // otherwise be kept to be undone, a step for each line.
  textView_->setUndoRedoEnabled(false);
  textView_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  // Wrapped at the view's width, so that a line is laid out no further than a row of the
  // display text past what shows: a long line laid out unwrapped would be laid out and drawn to
  // its end for the few columns on screen.
  textView_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  textView_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  // Left to right, as a terminal and the tool card show output: each row of a line would
  // otherwise take its direction from its own first letter.
  auto option = textView_->document()->defaultTextOption();
  option.setTextDirection(Qt::LeftToRight);
  textView_->document()->setDefaultTextOption(option);
  textView_->setFrameShape(QFrame::NoFrame);
  // Its monospaced font is set with the first artifact: set here, the hidden sheet made the
  // first window load that font before its first frame.
  textView_->viewport()->setAutoFillBackground(false);
  textView_->setAutoFillBackground(false);

  auto* column = new QVBoxLayout(this);
  // The leading rule is painted over the sheet's first pixel column.
  column->setContentsMargins(1, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(header_);
  column->addWidget(divider);
  column->addWidget(textView_, 1);

  applyColors();
}

void ArtifactSideSheet::setArtifact(const chat::ChatArtifact& artifact) {
  const bool textChanged = !artifact_ || artifact_->id != artifact.id ||
                           artifact_->content != artifact.content ||
                           artifact_->style != artifact.style;
  artifact_ = artifact;
  title_->setFullText(QString::fromStdString(artifact.title));
  badge_->setText(artifact.style == chat::ChatArtifactStyle::diff ? QStringLiteral("DIFF")
                                                                  : QStringLiteral("OUTPUT"));
  const bool hasSubtitle = artifact.subtitle && !artifact.subtitle->empty();
  subtitle_->setText(hasSubtitle ? QString::fromStdString(*artifact.subtitle) : QString());
  subtitle_->setVisible(hasSubtitle);
  textView_->setFont(monospacedFont());
  if (!textChanged) return;
  // The text made safe to lay out, in place of the content: a line of any length or a letter
  // under any number of marks would hold the GUI thread for seconds.
  display_.emplace(artifact.content.view());
  const auto& text = display_->text();
  // Coloured once the new text is in place, not line by line as it is set.
  diffColours_.forget();
  shapesKept_ = {};
  static_cast<ArtifactTextView*>(textView_)->setText(text, platform::emojiClusters(text));
  // Line height 1.05 of the font's own.
  QTextCursor everything(textView_->document());
  everything.select(QTextCursor::Document);
  QTextBlockFormat spacing;
  spacing.setLineHeight(105, QTextBlockFormat::ProportionalHeight);
  everything.mergeBlockFormat(spacing);
  applyDiffColors();
  // After the new text is laid out in this turn of the event loop.
  QTimer::singleShot(0, textView_, [this] { scrollToTopLeft(); });
}

void ArtifactSideSheet::copyContent() const {
  if (!artifact_) return;
  QApplication::clipboard()->setText(fromUtf8(artifact_->content.view()));
}

void ArtifactSideSheet::scrollToTopLeft() {
  textView_->moveCursor(QTextCursor::Start);
  textView_->verticalScrollBar()->setValue(0);
  textView_->horizontalScrollBar()->setValue(0);
}

void ArtifactSideSheet::applyDiffColors() {
  diffColours_.clear(*textView_->document());
  if (!artifact_ || !display_ || artifact_->style != chat::ChatArtifactStyle::diff) return;
  const auto& colors = palette();
  std::array<QTextCharFormat, 3> formats;
  auto& added = formats.at(static_cast<std::size_t>(ArtifactDiffLineKind::added));
  added.setForeground(Tokens::systemGreen(colors));
  added.setBackground(Tokens::withOpacity(Tokens::systemGreen(colors), 0.12));
  auto& removed = formats.at(static_cast<std::size_t>(ArtifactDiffLineKind::removed));
  removed.setForeground(Tokens::systemRed(colors));
  removed.setBackground(Tokens::withOpacity(Tokens::systemRed(colors), 0.12));
  formats.at(static_cast<std::size_t>(ArtifactDiffLineKind::muted))
      .setForeground(Tokens::Transcript::tertiaryText(colors));
  diffColours_.setLines(display_->diffLines(), std::move(formats));
  // The lines on screen take their colours at the next paint.
  textView_->viewport()->update();
}

void ArtifactSideSheet::colourLinesFrom(int firstLine) {
  // Each block takes one line or more.
  const int screen =
      textView_->viewport()->height() / std::max(1, textView_->fontMetrics().height()) + 2;
  diffColours_.colourOnScreen(*textView_->document(), firstLine, firstLine + screen);
  keepShapesOf(firstLine, firstLine + screen);
}

void ArtifactSideSheet::keepShapesOf(int first, int end) {
  // A block's layout lets go of its shaped glyphs once laid out, so each paint, and each move
  // of the cursor, shapes its lines again. The blocks on screen keep theirs; a block that leaves the screen lets them go, with its lines,
  // and is laid out again when it is shown, so that what is kept stays about one screen.
  auto* document = textView_->document();
  for (auto block = document->findBlockByNumber(shapesKept_.first);
       block.isValid() && block.blockNumber() < shapesKept_.second; block = block.next()) {
    if (block.blockNumber() >= first && block.blockNumber() < end) continue;
    block.layout()->setCacheEnabled(false);
    block.layout()->clearLayout();
  }
  for (auto block = document->findBlockByNumber(first);
       block.isValid() && block.blockNumber() < end; block = block.next()) {
    block.layout()->setCacheEnabled(true);
  }
  shapesKept_ = {first, end};
}

void ArtifactSideSheet::applyColors() {
  const auto& colors = palette();
  QPalette headerPalette = header_->palette();
  const QColor panel = Tokens::withOpacity(Tokens::Chrome::panelBackground(colors), 0.55);
  // The translucent panel colour over the sheet's own background.
  const QColor window = Tokens::Chrome::windowBackground(colors);
  const double alpha = panel.alphaF();
  headerPalette.setColor(QPalette::Window,
                         QColor::fromRgbF(static_cast<float>(panel.redF() * alpha + window.redF() * (1 - alpha)),
                                          static_cast<float>(panel.greenF() * alpha + window.greenF() * (1 - alpha)),
                                          static_cast<float>(panel.blueF() * alpha + window.blueF() * (1 - alpha))));
  header_->setPalette(headerPalette);

  setTextColor(title_, Tokens::Transcript::primaryText(colors));
  setTextColor(subtitle_, Tokens::Transcript::tertiaryText(colors));
  badge_->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 5px; "
                                       "padding: 2px 6px; }")
                            .arg(colorText(Tokens::Transcript::tertiaryText(colors)),
                                 colorText(Tokens::Chrome::subtlePanelFill(colors))));

  if (auto* divider = findChild<QWidget*>("divider")) {
    QPalette dividerPalette = divider->palette();
    dividerPalette.setColor(QPalette::Window, Tokens::Chrome::divider(colors));
    divider->setPalette(dividerPalette);
  }
  QPalette textPalette = textView_->palette();
  textPalette.setColor(QPalette::Text, colors.color(QPalette::WindowText));
  textView_->setPalette(textPalette);

  const QColor iconColor = Tokens::Transcript::secondaryText(colors);
  copyButton_->setIcon(symbolIcon(Symbol::copy, iconColor, 14));
  closeButton_->setIcon(symbolIcon(Symbol::close, iconColor, 14));
  applyDiffColors();
}

void ArtifactSideSheet::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Tokens::Chrome::windowBackground(palette()));
  painter.fillRect(QRect(0, 0, 1, height()), Tokens::Chrome::divider(palette()));
}

void ArtifactSideSheet::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange) applyColors();
}

}  // namespace brivel::app
