#include "app/composer/model_picker_popover.hpp"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <unordered_set>

#include "app/composer/model_picker_row.hpp"
#include "app/composer/popover_panel.hpp"
#include "app/core/model_picker_rules.hpp"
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
  const QColor text = active ? QColor(Qt::white) : Tokens::Transcript::secondaryText(colors);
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
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
  }
};

}  // namespace

ModelPickerPopover::ModelPickerPopover(Inputs inputs, QWidget* parent)
    : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint),
      inputs_(std::move(inputs)),
      search_(new QLineEdit),
      clear_(new QToolButton),
      results_(new QScrollArea),
      emptyState_(new QWidget),
      emptyText_(new QLabel) {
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
    chip->setFocusPolicy(Qt::NoFocus);
    chip->setCursor(Qt::PointingHandCursor);
    chip->setToolTip(chip->text());
    connect(chip, &QPushButton::clicked, this, [this, tab] { chooseTab(tab); });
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
  search_->installEventFilter(this);
  searchRow->addWidget(search_, 1);
  clear_->setIcon(symbolIcon(Symbol::close, Tokens::Transcript::tertiaryText(palette()), 11));
  clear_->setAutoRaise(true);
  clear_->setFocusPolicy(Qt::NoFocus);
  clear_->setToolTip("Clear");
  clear_->hide();
  searchRow->addWidget(clear_);
  stack->addWidget(searchFrame);
  connect(search_, &QLineEdit::textChanged, this, [this] { rebuild(); });
  connect(clear_, &QToolButton::clicked, this, [this] { search_->clear(); });

  results_->setFixedHeight(kResultsHeight);
  // The caret stays in the search: were the list to take the focus, hiding it for the empty
  // state would hand the focus back to the field with its text selected, and the next key
  // would wipe the query.
  results_->setFocusPolicy(Qt::NoFocus);
  results_->setWidgetResizable(true);
  results_->setFrameShape(QFrame::NoFrame);
  results_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // See-through without a style sheet: one here would restyle every row built on each keystroke.
  results_->setAutoFillBackground(false);
  results_->viewport()->setAutoFillBackground(false);
  stack->addWidget(results_);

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

  setFixedWidth(kWidth + 2 * kPopoverPadding);
  styleChips();
  rebuild();
  adjustSize();
}

void ModelPickerPopover::popUp(QWidget* anchor) {
  popUpAtAnchor(*this, *anchor);
  search_->setFocus();
}

void ModelPickerPopover::setFavoriteKeys(std::vector<std::string> keys) {
  inputs_.favoriteKeys = std::move(keys);
  rebuild();
}

std::vector<QString> ModelPickerPopover::sectionTitles() const {
  std::vector<QString> titles;
  for (const auto* header : headers_) titles.push_back(header->text());
  return titles;
}

void ModelPickerPopover::chooseTab(runtime::ModelRouteTab tab) {
  if (routeTab_ == tab) return;
  routeTab_ = tab;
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

void ModelPickerPopover::rebuild() {
  const std::string query = search_->text().toStdString();
  clear_->setVisible(!query.empty());
  const auto filtered = ModelPickerRules::filteredModels(inputs_.models, routeTab_);
  const auto sections =
      runtime::ModelPickerPresentation::sections(filtered, query, inputs_.favoriteKeys, inputs_.selectedModel);

  rows_.clear();
  headers_.clear();
  highlighted_ = -1;
  if (sections.empty()) {
    emptyText_->setText(QString::fromUtf8(ModelPickerRules::emptyStateText(routeTab_, !filtered.empty())));
    results_->hide();
    emptyState_->show();
    if (auto* old = results_->takeWidget()) old->deleteLater();
    return;
  }
  emptyState_->hide();
  results_->show();

  const std::unordered_set<std::string> favorites(inputs_.favoriteKeys.begin(), inputs_.favoriteKeys.end());
  const auto filterKind = runtime::kindFilter(routeTab_);
  auto* content = new QWidget;
  auto* list = new QVBoxLayout(content);
  list->setContentsMargins(0, 2, 0, 2);
  list->setSpacing(4);
  for (std::size_t index = 0; index < sections.size(); ++index) {
    const auto& section = sections[index];
    if (index > 0) list->addSpacing(6);
    auto* header = new QLabel(QString::fromUtf8(section.title));
    header->setTextFormat(Qt::PlainText);
    header->setFont(chromeFont(10, QFont::Medium));
    header->setContentsMargins(6, 0, 6, 0);
    setTextColor(header, Tokens::Transcript::secondaryText(palette()));
    headers_.push_back(header);
    list->addWidget(header);
    for (const auto& model : section.models) {
      auto* row = new ModelPickerRow({model, inputs_.selectedModel, filterKind, model.matches(inputs_.selectedModel),
                                      favorites.contains(model.id()), inputs_.onToggleFavorite, inputs_.onSelect},
                                     content);
      if (row->isSelected() && highlighted_ < 0) highlighted_ = static_cast<int>(rows_.size());
      rows_.push_back(row);
      list->addWidget(row);
    }
  }
  list->addStretch(1);
  // Later, not now: the click that asked for this may still be running in one of its rows.
  if (auto* old = results_->takeWidget()) old->deleteLater();
  results_->setWidget(content);
  if (highlighted_ < 0) highlighted_ = 0;
  rows_[static_cast<std::size_t>(highlighted_)]->setHighlighted(true);
}

void ModelPickerPopover::moveHighlight(int step) {
  if (rows_.empty()) return;
  rows_[static_cast<std::size_t>(highlighted_)]->setHighlighted(false);
  highlighted_ = std::clamp(highlighted_ + step, 0, static_cast<int>(rows_.size()) - 1);
  auto* row = rows_[static_cast<std::size_t>(highlighted_)];
  row->setHighlighted(true);
  results_->ensureWidgetVisible(row, 0, 8);
}

bool ModelPickerPopover::eventFilter(QObject* watched, QEvent* event) {
  if (watched == search_ && event->type() == QEvent::KeyPress) {
    switch (static_cast<QKeyEvent*>(event)->key()) {
      case Qt::Key_Up:
        moveHighlight(-1);
        return true;
      case Qt::Key_Down:
        moveHighlight(1);
        return true;
      case Qt::Key_Return:
      case Qt::Key_Enter:
        if (!rows_.empty()) rows_[static_cast<std::size_t>(highlighted_)]->select();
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

void ModelPickerPopover::hideEvent(QHideEvent* event) {
  QFrame::hideEvent(event);
  if (onHidden_) onHidden_();
}

void ModelPickerPopover::paintEvent(QPaintEvent*) {
  paintPopoverPanel(*this);
}

}  // namespace brivel::app
