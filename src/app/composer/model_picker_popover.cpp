/*
 * Builds the picker popup and keeps its contents in step with the tab, the query and the owner's
 * inputs. A change to any of these ends in rebuild(), which sections tabModels_ and shows either
 * the results or the empty state. tabModels_ is derived from inputs_.models and routeTab_, so it
 * has to be filtered again before rebuild() when either changes. The search field takes the focus
 * on opening, and an event filter on it turns navigation keys into calls on the results.
 */
#include "app/composer/model_picker_popover.hpp"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/composer/model_picker_results.hpp"
#include "app/composer/popover_panel.hpp"
#include "app/core/model_picker_rules.hpp"
#include "app/platform/placeholder_colour.hpp"
#include "app/platform/symbol_icon.hpp"
#include "app/platform/tokens.hpp"
#include "app/windows/label_style.hpp"
#include "app_runtime/models/model_picker_presentation.hpp"

namespace brivel::app {
namespace {

constexpr int kPopoverPadding = 9;
constexpr int kToolbarHeight = 26;
constexpr int kSearchHeight = 30;

QString chipStyle(const QPalette& colors, bool active) {
  const QColor fill = active ? colors.color(QPalette::Highlight) : Tokens::Chrome::controlBackground(colors);
  const QColor text = active ? Tokens::Chrome::onAccent(colors) : Tokens::Transcript::secondaryText(colors);
  // HexArgb keeps the alpha in the style sheet, where half-transparent black reads #80000000; the
  // plain name() would drop it and make a translucent fill opaque.
  return QString("QPushButton, QToolButton { border: none; border-radius: 7px; padding: 0 10px; background: %1; color: %2; }")
      .arg(fill.name(QColor::HexArgb), text.name(QColor::HexArgb));
}

// The search field's rounded frame: the field itself draws nothing of its own.
class SearchFrame : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Tokens::Chrome::panelBorder(palette()), 1));
    painter.setBrush(Tokens::Chrome::controlBackground(palette()));
    // A 1 pixel pen is centred on its path, so the half-pixel inset puts the line on whole pixels
    // and inside the widget: at a height of 30 the path runs from 0.5 to 29.5 and the stroke
    // covers 0 to 30.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
  }
};

}  // namespace

// The initializers run in the order the members are declared, so inputs_ and routeTab_ are ready
// when tabModels_ is filtered from them. The widgets start without a parent and get one when their
// layouts are attached below.
ModelPickerPopover::ModelPickerPopover(Inputs inputs, QWidget* parent)
    : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint),
      inputs_(std::move(inputs)),
      search_(new QLineEdit),
      clear_(new QToolButton),
      tabModels_(ModelPickerRules::filteredModels(inputs_.models, routeTab_)),
      results_(new ModelPickerResults({inputs_.onToggleFavorite, inputs_.onSelect}, nullptr)),
      emptyState_(new QWidget),
      emptyText_(new QLabel) {
  // Keeps Qt from replaying the press that closes the popup to the widget underneath.
  setAttribute(Qt::WA_NoMouseReplay);
  setAttribute(Qt::WA_TranslucentBackground);
  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(kPopoverPadding, kPopoverPadding, kPopoverPadding, kPopoverPadding);
  stack->setSpacing(8);

  auto* toolbar = new QHBoxLayout;
  toolbar->setSpacing(6);
  for (const auto tab : runtime::kAllModelRouteTabs) {
    auto* chip = new QPushButton(QString::fromUtf8(runtime::title(tab)));
    chip->setFixedHeight(kToolbarHeight);
    // Without focus of its own, a clicked chip leaves the caret in the search field, where the
    // event filter still receives the arrow keys.
    chip->setFocusPolicy(Qt::NoFocus);
    chip->setCursor(Qt::PointingHandCursor);
    chip->setToolTip(chip->text());
    connect(chip, &QPushButton::clicked, this, [this, tab] { chooseTab(tab); });
    // Chips are kept in the order of kAllModelRouteTabs; styleChips() pairs the two by index.
    chips_.push_back(chip);
    toolbar->addWidget(chip);
  }
  toolbar->addStretch(1);
  if (inputs_.onManageProviders) {
    auto* add = new QToolButton;
    add->setText("+");
    add->setFixedSize(28, kToolbarHeight);
    add->setFocusPolicy(Qt::NoFocus);
    add->setFont(chromeFont(14, QFont::DemiBold));
    // The chip's side padding would leave 28 - 2 * 10 = 8 pixels for the plus sign. The
    // replacement matches the text in chipStyle() exactly, so a change to the padding there must
    // be made here too.
    add->setStyleSheet(chipStyle(palette(), false).replace("padding: 0 10px", "padding: 0"));
    add->setToolTip("Add or manage providers");
    connect(add, &QToolButton::clicked, this, [this] { inputs_.onManageProviders(); });
    toolbar->addWidget(add);
  }
  stack->addLayout(toolbar);

  auto* searchFrame = new SearchFrame;
  searchFrame->setFixedHeight(kSearchHeight);
  auto* searchRow = new QHBoxLayout(searchFrame);
  searchRow->setContentsMargins(9, 0, 9, 0);
  searchRow->setSpacing(7);
  auto* glass = new QLabel;
  glass->setPixmap(symbolIcon(Symbol::magnifyingGlass, Tokens::Transcript::tertiaryText(palette()), 11).pixmap(11, 11));
  searchRow->addWidget(glass);
  search_->setPlaceholderText("Search models");
  search_->setFrame(false);
  search_->setFont(chromeFont(12, QFont::Normal));
  search_->setStyleSheet("QLineEdit { background: transparent; border: none; }");
  // The popover sees the field's key presses first, in eventFilter().
  search_->installEventFilter(this);
  searchRow->addWidget(search_, 1);
  search_->setAccessibleName("Search models");
  followPlaceholderColour(*search_, palette());
  clear_->setIcon(symbolIcon(Symbol::close, Tokens::Transcript::tertiaryText(palette()), 11));
  clear_->setAutoRaise(true);
  clear_->setFocusPolicy(Qt::NoFocus);
  clear_->setToolTip("Clear");
  clear_->hide();
  searchRow->addWidget(clear_);
  stack->addWidget(searchFrame);
  connect(search_, &QLineEdit::textChanged, this, [this] { rebuild(); });
  // Clearing emits textChanged, so the rebuild that also hides this button follows by itself.
  connect(clear_, &QToolButton::clicked, this, [this] { search_->clear(); });

  results_->setFixedHeight(kResultsHeight);
  stack->addWidget(results_);

  // The same height as the results: only one of the two is visible at a time, so switching between
  // them keeps the popover's size.
  emptyState_->setFixedHeight(kResultsHeight);
  auto* emptyStack = new QVBoxLayout(emptyState_);
  emptyStack->setSpacing(10);
  emptyStack->addStretch(1);
  emptyText_->setTextFormat(Qt::PlainText);
  emptyText_->setFont(chromeFont(12, QFont::Medium));
  emptyText_->setAlignment(Qt::AlignCenter);
  setTextColor(emptyText_, Tokens::Transcript::secondaryText(palette()));
  emptyStack->addWidget(emptyText_);
  if (inputs_.onManageProviders) {
    auto* manage = new QPushButton("+  Manage Providers");
    manage->setFont(chromeFont(11, QFont::Normal));
    connect(manage, &QPushButton::clicked, this, [this] { inputs_.onManageProviders(); });
    emptyStack->addWidget(manage, 0, Qt::AlignHCenter);
  }
  emptyStack->addStretch(1);
  stack->addWidget(emptyState_);

  // 400 + 2 * 9 = 418 pixels, which leaves the content exactly kWidth between the margins.
  setFixedWidth(kWidth + 2 * kPopoverPadding);
  styleChips();
  // Comes before adjustSize() because it hides either the results or the empty state; with both
  // still counted, the popover would be sized for two blocks of 390 pixels.
  rebuild();
  adjustSize();
}

void ModelPickerPopover::popUp(QWidget* anchor) {
  // Kept for mousePressEvent(), which needs it when a press lands outside; the QPointer turns null
  // if the anchor is destroyed first.
  anchor_ = anchor;
  popUpAtAnchor(*this, *anchor);
  search_->setFocus();
}

void ModelPickerPopover::setFavoriteKeys(std::vector<std::string> keys) {
  inputs_.favoriteKeys = std::move(keys);
  rebuild();
}

void ModelPickerPopover::setModels(std::vector<runtime::AvailableModel> models) {
  inputs_.models = std::move(models);
  tabModels_ = ModelPickerRules::filteredModels(inputs_.models, routeTab_);
  rebuild();
}

void ModelPickerPopover::setSelectedModel(std::optional<runtime::ModelSelection> selection) {
  // An equal selection returns early and spares the list a reset.
  if (inputs_.selectedModel == selection) return;
  inputs_.selectedModel = std::move(selection);
  rebuild();
}

void ModelPickerPopover::chooseTab(runtime::ModelRouteTab tab) {
  // Choosing the current tab again does no filtering and leaves the list untouched.
  if (routeTab_ == tab) return;
  routeTab_ = tab;
  tabModels_ = ModelPickerRules::filteredModels(inputs_.models, routeTab_);
  styleChips();
  rebuild();
}

void ModelPickerPopover::styleChips() {
  for (std::size_t index = 0; index < chips_.size(); ++index) {
    const bool active = runtime::kAllModelRouteTabs[index] == routeTab_;
    chips_[index]->setFont(chromeFont(12, active ? QFont::DemiBold : QFont::Medium));
    chips_[index]->setStyleSheet(chipStyle(palette(), active));
  }
}

// Recomputes the sections from the cached tab models and the current query, then shows one of the
// two content blocks. It reads the query from the field itself, so callers only update their own
// state first.
void ModelPickerPopover::rebuild() {
  const std::string query = search_->text().toStdString();
  clear_->setVisible(!query.empty());
  auto sections = runtime::ModelPickerPresentation::sections(
      tabModels_, query, inputs_.favoriteKeys, inputs_.selectedModel);
  if (sections.empty()) {
    // The flag tells a tab that has no models at all from one whose models gave no sections for
    // this query.
    emptyText_->setText(
        QString::fromUtf8(ModelPickerRules::emptyStateText(routeTab_, !tabModels_.empty())));
    results_->hide();
    emptyState_->show();
    results_->setResults({});
    return;
  }
  emptyState_->hide();
  results_->show();
  // The sections are moved because they are made anew each time, while the selection and
  // favourites are copied because inputs_ needs them for the next rebuild.
  results_->setResults({std::move(sections), inputs_.selectedModel, runtime::kindFilter(routeTab_),
                        inputs_.favoriteKeys});
}

// Returning true consumes the key before the line edit sees it; other keys fall through and edit
// the query as usual.
bool ModelPickerPopover::eventFilter(QObject* watched, QEvent* event) {
  if (watched == search_ && event->type() == QEvent::KeyPress) {
    switch (static_cast<QKeyEvent*>(event)->key()) {
      case Qt::Key_Up:
        results_->moveHighlight(-1);
        return true;
      case Qt::Key_Down:
        results_->moveHighlight(1);
        return true;
      case Qt::Key_Return:
      case Qt::Key_Enter:
        results_->selectHighlighted();
        return true;
      case Qt::Key_Escape:
        hide();
        return true;
      default:
        break;
    }
  }
  return QFrame::eventFilter(watched, event);
}

void ModelPickerPopover::changeEvent(QEvent* event) {
  QFrame::changeEvent(event);
  if (event->type() != QEvent::PaletteChange) return;
  // These colours were fixed when they were last applied, so a switch between light and dark needs
  // them worked out again from the new palette.
  followPlaceholderColour(*search_, palette());
  styleChips();
}

void ModelPickerPopover::hideEvent(QHideEvent* event) {
  QFrame::hideEvent(event);
  // Runs for Escape as well as for other ways of hiding, so the owner hears of them through one
  // callback.
  if (onHidden_) onHidden_();
}

void ModelPickerPopover::mousePressEvent(QMouseEvent* event) {
  // An open popup also receives presses made outside it, with positions beyond its own rectangle;
  // those inside are handled as ordinary presses.
  if (rect().contains(event->position().toPoint())) return QFrame::mousePressEvent(event);
  closeForPressOutside(*this, anchor_, *event);
}

void ModelPickerPopover::paintEvent(QPaintEvent*) {
  paintPopoverPanel(*this);
}

}  // namespace brivel::app
