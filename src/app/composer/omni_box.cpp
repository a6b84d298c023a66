/*
 * Builds the message composer from an editor, an attachment strip, a row of pills and a floating
 * slash panel, and keeps them in step with an OmniBoxModel and the composer state it shares. User
 * actions change the model or the state first, and refresh then copies the result into the
 * widgets; changes made elsewhere come in through the observers. Typed text is written under
 * applyingEdit_, so the draft observer does not send it back to the editor. Each toggle method
 * starts with closePopover, which keeps a single popover or picker open at a time.
 */
#include "app/composer/omni_box.hpp"

#include <QApplication>
#include <QFileDialog>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QImageReader>
#include <QBuffer>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/composer/attachment_preview_row.hpp"
#include "app/composer/composer_action_button.hpp"
#include "app/composer/composer_text_editor.hpp"
#include "app/composer/model_picker_popover.hpp"
#include "app/composer/popover_panel.hpp"
#include "app/composer/route_symbol.hpp"
#include "app/composer/selector_pill.hpp"
#include "app/composer/selector_popover.hpp"
#include "app/composer/slash_suggestions_panel.hpp"
#include "app/core/image_resizer_error.hpp"
#include "app/platform/attachment_intake.hpp"
#include "app/platform/keyboard_focus.hpp"
#include "app/platform/symbol_icon.hpp"
#include "app/platform/tokens.hpp"
#include "app/windows/label_style.hpp"
#include "app_runtime/models/reasoning_level_choices.hpp"

namespace brivel::app {
namespace {

constexpr int kCardPadding = 14;
constexpr qreal kCardRadius = 14;
constexpr int kPanelGap = 2;
constexpr double kDisabledOpacity = 0.72;
constexpr int kWalletPopoverWidth = 220;

// Converts by length, since a string_view need not end in a null character.
QString fromStd(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The card: a rounded fill with a border that turns accent while the editor has the focus.
class ComposerCard : public QWidget {
 public:
  // The focus owner may be null at first: the editor is a child of the card and so is created
  // after it.
  ComposerCard(QWidget* parent, const QWidget* focusOwner) : QWidget(parent), focusOwner_(focusOwner) {}
  void setFocusOwner(const QWidget* owner) { focusOwner_ = owner; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool focused = focusOwner_ != nullptr && focusOwner_->hasFocus();
    const qreal width = focused ? 1.5 : 1;
    // A stroke is centred on its path, so the box is drawn in by half the pen's width, 0.75 on
    // each side at a width of 1.5. Without that the widget's edge would cut off the outer half of
    // the border.
    const QRectF box = QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2);
    painter.setBrush(Tokens::Chrome::controlBackground(palette()));
    // The focus mark keeps its contrast where a desktop's scheme picks a dark highlight.
    painter.setPen(QPen(
        focused ? Tokens::Chrome::focusRing(palette()) : Tokens::Chrome::panelBorder(palette()),
        width));
    painter.drawRoundedRect(box, kCardRadius, kCardRadius);
  }

 private:
  // Not owned, and read at every paint, so it has to live as long as the card can be painted.
  const QWidget* focusOwner_;
};

// Subscribes and returns the call that ends the subscription. The new value is not passed on, so
// handlers read the state themselves. The returned function holds a reference to the observable,
// which therefore has to outlive it.
template <class T, class F>
std::function<void()> observe(const runtime::Observable<T>& observable, F onChange) {
  const auto token = observable.subscribe([onChange](const T&) { onChange(); });
  return [&observable, token] { observable.unsubscribe(token); };
}

}  // namespace

// Creates the widgets and their layout, then connects callbacks and observers, and ends with a
// first fill done by hand, so the view is right before any change is reported.
OmniBox::OmniBox(std::shared_ptr<TranscriptComposerState> composer, OmniBoxInputs inputs,
                 AttachmentIntake& intake, QWidget* parent)
    : QWidget(parent),
      model_(std::move(composer), std::move(inputs)),
      intake_(intake),
      card_(new ComposerCard(this, nullptr)),
      previewRow_(new AttachmentPreviewRow(card_)),
      errorLabel_(new QLabel(card_)),
      editor_(new ComposerTextEditor(card_)),
      attachButton_(new QToolButton(card_)),
      modelPill_(new SelectorPill(std::nullopt, card_)),
      routeDivider_(new QFrame(card_)),
      routePill_(new SelectorPill(Symbol::cloud, card_)),
      reasoningPill_(new SelectorPill(Symbol::brain, card_)),
      sandboxPill_(new SelectorPill(Symbol::shield, card_)),
      actionButton_(new ComposerActionButton(card_)),
      slashPanel_(new SlashSuggestionsPanel(this)) {
  static_cast<ComposerCard*>(card_)->setFocusOwner(editor_);
  // As tall as its content, never stretched by the host: the editor's own height is the rule.
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 12);
  outer->addWidget(card_);

  auto* stack = new QVBoxLayout(card_);
  stack->setContentsMargins(kCardPadding, kCardPadding, kCardPadding, kCardPadding);
  stack->setSpacing(10);
  stack->addWidget(previewRow_);
  errorLabel_->setTextFormat(Qt::PlainText);
  errorLabel_->setFont(chromeFont(11, QFont::Normal));
  errorLabel_->setWordWrap(true);
  setTextColor(errorLabel_, Tokens::Chrome::error(palette()));
  errorLabel_->hide();
  stack->addWidget(errorLabel_);
  editor_->setFixedHeight(kMinEditorHeight);
  stack->addWidget(editor_);

  auto* row = new QHBoxLayout;
  row->setSpacing(4);
  attachButton_->setFixedSize(22, 22);
  attachButton_->setAutoRaise(true);
  // The button is reached with Tab but does not take the focus on a click, so the mouse leaves the
  // caret in the editor.
  attachButton_->setFocusPolicy(Qt::TabFocus);
  attachButton_->setAccessibleName(tr("Attach images"));
  attachButton_->setIconSize(QSize(14, 14));
  row->addWidget(attachButton_);
  // In a narrow window the model's name gives way first, shortened, so every pill stays whole.
  constexpr int kModelPillMinimumWidth = 40;
  modelPill_->setMinimumWidth(kModelPillMinimumWidth);
  row->addWidget(modelPill_);
  routeDivider_->setFrameShape(QFrame::VLine);
  routeDivider_->setFixedSize(1, 12);
  auto* dividerOpacity = new QGraphicsOpacityEffect(routeDivider_);
  dividerOpacity->setOpacity(0.4);
  routeDivider_->setGraphicsEffect(dividerOpacity);
  row->addWidget(routeDivider_);
  row->addWidget(routePill_);
  row->addWidget(reasoningPill_);
  row->addWidget(sandboxPill_);
  row->addStretch(1);
  row->addSpacing(10);
  row->addWidget(actionButton_);
  stack->addLayout(row);

  editor_->setOnTextEdited([this](std::string text) {
    // The flag marks a draft change as the editor's own. The draft observer runs within setDraft,
    // and without the flag it would set the same text on the editor again in the middle of typing.
    applyingEdit_ = true;
    model_.composer().setDraft(std::move(text));
    applyingEdit_ = false;
  });
  editor_->setOnHeightChanged(
      [this](int height) {
        // Between the two limits the field follows its text; beyond the upper one it stays at that
        // height and the text scrolls.
        editor_->setFixedHeight(std::clamp(height, kMinEditorHeight, kMaxEditorHeight));
        // A text that now fits whole shows from its first line, whatever the caret scrolled
        // to while the field was shorter.
        if (height < kMaxEditorHeight) editor_->verticalScrollBar()->setValue(0);
      },
      kMaxEditorHeight);
  editor_->setOnSubmit([this] {
    model_.handleSend();
    refresh();
  });
  editor_->setKeyHandler([this](int key) { return handleEditorKey(key); });
  editor_->setOnPasteImage([this](const QMimeData& mime) { addAttachment(AttachmentInput::pasted(mime)); });
  editor_->setOnShiftChanged([this](bool held) {
    model_.setShiftHeld(held);
    refresh();
  });
  // The card draws the editor's focus but gets no focus event for it, so it repaints whenever the
  // focus moves in the application. With the card as context, the connection ends when the card is
  // deleted.
  connect(qApp, &QApplication::focusChanged, card_, [card = card_] { card->update(); });

  connect(actionButton_, &QAbstractButton::clicked, this, [this] {
    model_.clickPrimaryAction();
    refresh();
  });
  connect(attachButton_, &QToolButton::clicked, this, [this] { pickAttachments(); });
  connect(modelPill_, &QAbstractButton::clicked, this, [this] { toggleModelPicker(); });
  connect(routePill_, &QAbstractButton::clicked, this, [this] { toggleWalletPopover(); });
  connect(reasoningPill_, &QAbstractButton::clicked, this,
          [this] { toggleSelector(OmniBoxModel::SelectorKind::reasoning, reasoningPill_); });
  connect(sandboxPill_, &QAbstractButton::clicked, this,
          [this] { toggleSelector(OmniBoxModel::SelectorKind::sandbox, sandboxPill_); });
  // Only the state changes here; the attachments observer then rebuilds the strip.
  previewRow_->setOnRemove([this](const QString& id) { model_.composer().removeAttachment(id.toStdString()); });
  slashPanel_->setOnPick([this](const runtime::SlashCommand& command) {
    model_.pickSlashSuggestion(command);
    afterSlashAction();
  });

  auto& state = model_.composer();
  unsubscribers_.push_back(observe(state.draft(), [this] {
    // Typing lifts the hold that a refusal put on the suggestions. A draft set from anywhere else
    // leaves the hold alone and is copied into the editor.
    if (applyingEdit_) {
      areSuggestionsHeld_ = false;
    } else {
      editor_->setBoundText(model_.composer().draft().value());
    }
    // The count is noted before refresh, which gives the panel its selected index along with the
    // list.
    model_.noteSuggestionCount(model_.slashSuggestions().size());
    refresh();
  }));
  unsubscribers_.push_back(observe(state.attachments(), [this] {
    refreshAttachments();
    refresh();
  }));
  unsubscribers_.push_back(observe(state.selectedModel(), [this] {
    // Settles the reasoning choice for the new model before refresh shows it in the pill.
    model_.normalizeReasoningForSelectedModel();
    // A composer seeded again under an open picker moves its mark too.
    if (picker_) picker_->setSelectedModel(model_.composer().selectedModel().value());
    refresh();
  }));
  unsubscribers_.push_back(observe(state.refusal(), [this] {
    // Clearing a refusal does nothing here. A new one keeps the suggestions hidden until the next
    // typed edit.
    if (!model_.composer().refusal().value()) return;
    areSuggestionsHeld_ = true;
    refreshSlashPanel();
  }));
  unsubscribers_.push_back(observe(state.reasoning(), [this] { refresh(); }));
  unsubscribers_.push_back(observe(state.sandboxMode(), [this] { refresh(); }));

  styleAttachButton();
  editor_->setBoundText(state.draft().value());
  model_.normalizeReasoningForSelectedModel();
  refreshAttachments();
  refresh();
}

OmniBox::~OmniBox() {
  // Subscriptions end first, so that no change of the shared state reaches widgets that are being
  // deleted. The state can outlive this view, as an image load still under way holds it too.
  for (const auto& unsubscribe : unsubscribers_) unsubscribe();
  // placeSlashPanel may have moved the panel to the window, and then it would not be deleted as a
  // child of this widget.
  delete slashPanel_.data();
  delete popover_.data();
  delete picker_.data();
  // The card's widgets call back into this view; they go while it is still whole.
  delete card_;
}

SlashSuggestionsPanel* OmniBox::slashPanel() const noexcept { return slashPanel_; }

SelectorPopover* OmniBox::openPopover() const noexcept { return popover_; }

ModelPickerPopover* OmniBox::modelPicker() const noexcept { return picker_; }

void OmniBox::setStreaming(bool isStreaming) {
  model_.setStreaming(isStreaming);
  refresh();
}

void OmniBox::setComposerEnabled(bool isEnabled) {
  model_.setEnabled(isEnabled);
  if (isEnabled) {
    isFocusDue_ = true;
  } else {
    isFocusDue_ = false;
    editor_->clearFocus();
  }
  refresh();
}

void OmniBox::setAvailableModels(std::vector<runtime::AvailableModel> models) {
  // The argument is moved away here, which is why the picker below gets its list back from the
  // model's inputs.
  model_.setAvailableModels(std::move(models));
  // An open picker lists the refreshed catalogue where the user is in it.
  if (picker_) picker_->setModels(model_.inputs().availableModels);
  model_.normalizeReasoningForSelectedModel();
  refresh();
}

void OmniBox::addAttachment(AttachmentInput input) {
  // The state is held strongly and the view weakly: the draft lands where it was added even
  // when this view is gone; only the error line needs the view.
  intake_.load(std::move(input), [state = model_.sharedComposer(), self = QPointer<OmniBox>(this)](
                                     AttachmentIntake::Outcome outcome) {
    if (outcome.image) {
      state->appendAttachment(makeAttachmentDraft(*outcome.image));
      if (!self) return;
      self->model_.noteAttachmentAdded();
      self->refresh();
      return;
    }
    if (!self) return;
    // The failure arrives as a stored exception. Throwing it again gives friendlyAttachmentError
    // the exception object itself to word the message from.
    try {
      std::rethrow_exception(outcome.error);
    } catch (const std::exception& error) {
      self->showAttachmentError(friendlyAttachmentError(error));
    }
  });
}

// Returns true for a key it has used. Up, Down and Escape count only while there are suggestions
// that are not held back; Return is put to the model, whose answer decides.
bool OmniBox::handleEditorKey(int key) {
  const auto hasSuggestions = !areSuggestionsHeld_ && !model_.slashSuggestions().empty();
  switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Down:
      if (!hasSuggestions) return false;
      model_.moveSlashSelection(key == Qt::Key_Up ? -1 : 1);
      refreshSlashPanel();
      return true;
    case Qt::Key_Return: {
      const bool taken = model_.confirmSelectedSlashSuggestion();
      if (taken) afterSlashAction();
      return taken;
    }
    case Qt::Key_Escape:
      if (!hasSuggestions) return false;
      // Escape drops the whole draft and not just the panel. applyingEdit_ is off at this point,
      // so the draft observer empties the editor as well.
      model_.composer().setDraft({});
      return true;
    default:
      return false;
  }
}

// Follows a suggestion taken by key or by click. When the model asks for the focus, the caret goes
// to the end so that typing carries on behind the text.
void OmniBox::afterSlashAction() {
  if (model_.takeFocusRequest()) {
    editor_->setFocus();
    editor_->moveCursor(QTextCursor::End);
  }
  refresh();
}

// Reads everything shown from the model anew instead of tracking what changed, so a handler only
// has to change the model and then call this.
void OmniBox::refresh() {
  const bool ready = model_.blockState() == OmniBoxModel::BlockState::ready;
  editor_->setPlaceholderText(QString::fromStdString(model_.composerPlaceholder()));
  // Disabling the editor hands its focus to the next stop, in a new window the header's: it is
  // taken back once the editor can be written in again.
  if (!ready && editor_->isEnabled() && window()->focusWidget() == editor_) isFocusDue_ = true;
  editor_->setEnabled(ready);
  if (ready && isFocusDue_ && model_.inputs().isEnabled) {
    isFocusDue_ = false;
    editor_->setFocus();
  }
  // These controls go away while the composer is blocked. The model pill is not among them and
  // stays, and the route pill below depends only on whether there is a route.
  attachButton_->setVisible(ready);
  reasoningPill_->setVisible(ready);
  sandboxPill_->setVisible(ready);
  actionButton_->setVisible(ready);
  actionButton_->setMode(model_.actionMode(), model_.actionButtonHelp());

  const bool canAttach = model_.canAttach();
  attachButton_->setEnabled(canAttach);
  attachButton_->setToolTip(QString::fromStdString(model_.attachButtonHelp()));
  const auto clipColor = canAttach ? Tokens::Transcript::secondaryText(palette())
                                   : Tokens::Transcript::tertiaryText(palette());
  attachButton_->setIcon(symbolIcon(Symbol::paperclip, clipColor, 14));

  // An open wallet popover counts too, so the model and route pills show as open together for
  // either of them.
  const bool modelSelectorOpen = model_.openSelector() == OmniBoxModel::SelectorKind::model ||
                                 model_.openSelector() == OmniBoxModel::SelectorKind::wallet;
  modelPill_->setValue(QString::fromStdString(model_.modelPillLabel()), modelSelectorOpen);
  const auto route = model_.modelPillRoute();
  routePill_->setVisible(route.has_value());
  routeDivider_->setVisible(route.has_value());
  if (route) {
    // One route leaves nothing to switch to: the pill stays visible but disabled, and its tooltip
    // gives the reason.
    const bool canSwitch = model_.walletPopoverRoutes().size() >= 2;
    routePill_->setSymbol(routeSymbol(*route));
    routePill_->setValue(QString::fromStdString(route->shortTag()), modelSelectorOpen);
    routePill_->setEnabled(canSwitch);
    routePill_->setToolTip(canSwitch ? tr("Switch wallet") : tr("Only one wallet available"));
  }
  reasoningPill_->setValue(fromStd(runtime::label(model_.composer().reasoning().value())),
                           model_.isReasoningPillActive());
  sandboxPill_->setValue(fromStd(runtime::label(model_.composer().sandboxMode().value())),
                         model_.isSandboxPillActive());
  // A pill's text is only its value: the name says which choice it is.
  modelPill_->setAccessibleName(tr("Model: %1").arg(modelPill_->text()));
  routePill_->setAccessibleName(tr("Route: %1").arg(routePill_->text()));
  reasoningPill_->setAccessibleName(tr("Reasoning: %1").arg(reasoningPill_->text()));
  sandboxPill_->setAccessibleName(tr("Sandbox: %1").arg(sandboxPill_->text()));

  const auto& error = model_.attachmentError();
  errorLabel_->setVisible(error.has_value());
  if (error) errorLabel_->setText(QString::fromStdString(*error));

  const bool enabled = model_.inputs().isEnabled;
  card_->setEnabled(enabled);
  // Qt deletes the installed effect when it is replaced or set to null, so nothing is freed by
  // hand. The null check below keeps repeated refreshes of a disabled card from building a new
  // effect each time.
  if (enabled) {
    card_->setGraphicsEffect(nullptr);
  } else if (card_->graphicsEffect() == nullptr) {
    auto* dim = new QGraphicsOpacityEffect(card_);
    dim->setOpacity(kDisabledOpacity);
    card_->setGraphicsEffect(dim);
  }
  refreshSlashPanel();
}

void OmniBox::styleAttachButton() {
  markToolButtonFocus(*attachButton_, palette());
}

void OmniBox::refreshAttachments() {
  std::vector<AttachmentPreviewItem> items;
  // Takes over only the drafts still attached, so the image of a removed draft is released when
  // this map replaces thumbnails_. Until then thumbnailFor looks in the old map.
  std::map<std::string, QImage> kept;
  for (const auto& draft : model_.composer().attachments().value()) {
    auto thumbnail = thumbnailFor(draft);
    kept.emplace(draft.id, thumbnail);
    items.push_back({QString::fromStdString(draft.id), thumbnail,
                     draft.filename ? std::optional(QString::fromStdString(*draft.filename)) : std::nullopt});
  }
  thumbnails_ = std::move(kept);
  previewRow_->setItems(items);
}

QImage OmniBox::thumbnailFor(const runtime::AttachmentDraft& draft) {
  // A hit is returned without looking at the data, so a draft's bytes must not change under the
  // same id. An image that could not be decoded is kept as a null image and is not tried again.
  if (const auto found = thumbnails_.find(draft.id); found != thumbnails_.end()) return found->second;
  // Decoded once per draft, and at the row's size: a full 2000-pixel decode per repaint would
  // stall typing.
  QByteArray bytes(reinterpret_cast<const char*>(draft.thumbnailData.data()),
                   static_cast<qsizetype>(draft.thumbnailData.size()));
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  const QSize full = reader.size();
  const int side = 2 * AttachmentPreviewRow::kThumbnailSize;
  // Scales until the shorter side meets the limit: with a limit of 100, an image of 2000 by 1000
  // is read as 200 by 100. Smaller images, and those whose size the reader cannot tell beforehand,
  // are read at full size.
  if (full.isValid() && std::min(full.width(), full.height()) > side) {
    reader.setScaledSize(full.scaled(side, side, Qt::KeepAspectRatioByExpanding));
  }
  return reader.read();
}

void OmniBox::refreshSlashPanel() {
  if (!slashPanel_) return;
  auto suggestions = model_.slashSuggestions();
  // Decided before the next line moves the list into the panel, after which it can no longer be
  // asked whether it is empty.
  const bool show = !suggestions.empty() && !areSuggestionsHeld_;
  slashPanel_->setSuggestions(std::move(suggestions), model_.slashSelectedIndex());
  slashPanel_->setEnabled(model_.inputs().isEnabled);
  if (!show) {
    slashPanel_->hide();
    return;
  }
  // Placing asks the panel for its height, so it follows setSuggestions. It comes before show
  // because setParent hides the widget it moves.
  placeSlashPanel();
  slashPanel_->show();
  slashPanel_->raise();
}

void OmniBox::placeSlashPanel() {
  if (!slashPanel_) return;
  QWidget* host = window() == this ? this : window();
  // The panel lies above the card, where this widget's bounds would clip it as a child, so it
  // belongs to the window instead.
  if (slashPanel_->parentWidget() != host) slashPanel_->setParent(host);
  const QPoint cardTop = card_->mapTo(host, QPoint(0, 0));
  const int height = slashPanel_->panelHeight();
  // With the card's top at y 500 and a panel 120 high, the panel starts at 500 - 2 - 120 = 378,
  // which leaves the gap of 2 above the card.
  slashPanel_->setGeometry(cardTop.x(), cardTop.y() - kPanelGap - height, card_->width(), height);
}

void OmniBox::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The panel is not in this widget's layout, so its place and width have to be copied from the
  // card again. A hidden one is placed when it is next shown.
  if (slashPanel_ && slashPanel_->isVisible()) placeSlashPanel();
}

void OmniBox::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  if (slashPanel_ && slashPanel_->isVisible()) placeSlashPanel();
}

void OmniBox::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Shift may have been pressed or let go while this view was hidden and its editor received no
  // keys, so the current state is queried.
  model_.setShiftHeld(QApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier));
  // A new window starts in the composer, also when its models arrive only after it shows.
  if (model_.inputs().isEnabled) isFocusDue_ = true;
  refresh();
}

void OmniBox::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() != QEvent::PaletteChange) return;
  // The symbols and the error line are drawn in colours of the palette they were made under.
  setTextColor(errorLabel_, Tokens::Chrome::error(palette()));
  styleAttachButton();
  refresh();
}

void OmniBox::showAttachmentError(std::string text) {
  // The ticket ties the timer to this one message, so the model can tell it from the timer of a
  // newer one. The timer has this view as its context and does not fire once the view is gone.
  const auto ticket = model_.showAttachmentError(std::move(text));
  refresh();
  QTimer::singleShot(kAttachmentErrorMs, this, [this, ticket] {
    model_.expireAttachmentError(ticket);
    refresh();
  });
}

void OmniBox::toggleSelector(OmniBoxModel::SelectorKind kind, SelectorPill* anchor) {
  // closePopover removes the hidden handler, so the model still has the old selector open when it
  // is toggled. Were it closed beforehand, a second click on the same pill would open it again.
  closePopover();
  model_.toggleSelector(kind);
  refresh();
  // After a toggle that closed the selector there is no popover to build.
  if (model_.openSelector() != kind) return;
  std::vector<SelectorItem> items;
  int width = 160;
  if (kind == OmniBoxModel::SelectorKind::reasoning) {
    for (const auto level : model_.reasoningOptions()) {
      items.push_back({fromStd(runtime::label(level)), std::nullopt,
                       level == model_.composer().reasoning().value(), [this, level] {
                         model_.chooseReasoning(level);
                         closePopover();
                         refresh();
                       },
                       std::nullopt});
    }
  } else {
    width = 180;
    for (const auto mode : model_.sandboxOptions()) {
      items.push_back({fromStd(runtime::label(mode)), fromStd(runtime::subtitle(mode)),
                       mode == model_.composer().sandboxMode().value(), [this, mode] {
                         model_.chooseSandboxMode(mode);
                         closePopover();
                         refresh();
                       },
                       std::nullopt});
    }
  }
  popover_ = new SelectorPopover(width, std::move(items), this);
  // Runs when the popover hides other than through closePopover, which removes this handler. The
  // kind is compared so that hiding this popover does not close a different selector opened since.
  popover_->setOnHidden([this, kind] {
    if (model_.openSelector() == kind) model_.closeSelector();
    if (popover_) deleteOnceReleased(*popover_);
    refresh();
  });
  popover_->popUp(anchor);
}

void OmniBox::toggleModelPicker() {
  closePopover();
  model_.toggleSelector(OmniBoxModel::SelectorKind::model);
  refresh();
  if (model_.openSelector() != OmniBoxModel::SelectorKind::model) return;
  ModelPickerPopover::Inputs inputs{
      model_.inputs().availableModels,
      model_.composer().selectedModel().value(),
      model_.favoriteModelKeys(),
      [this](const runtime::AvailableModel& model) {
        // A star click leaves the picker open and passes it the new keys, whereas picking a model
        // closes it.
        model_.toggleFavoriteModel(model);
        if (picker_) picker_->setFavoriteKeys(model_.favoriteModelKeys());
      },
      [this](const runtime::AvailableModel& model, std::optional<runtime::RouteOption> route) {
        model_.chooseModel(model, route);
        closePopover();
        refresh();
      },
      model_.inputs().onManageProviders};
  picker_ = new ModelPickerPopover(std::move(inputs), this);
  picker_->setOnHidden([this] {
    if (model_.openSelector() == OmniBoxModel::SelectorKind::model) model_.closeSelector();
    if (picker_) deleteOnceReleased(*picker_);
    refresh();
  });
  picker_->popUp(modelPill_);
}

void OmniBox::toggleWalletPopover() {
  closePopover();
  model_.toggleSelector(OmniBoxModel::SelectorKind::wallet);
  refresh();
  if (model_.openSelector() != OmniBoxModel::SelectorKind::wallet) return;
  // Empty when no route is shown, and then no entry is marked as current. Otherwise entries are
  // matched by their route field alone, not by label.
  const auto current = model_.modelPillRoute();
  std::vector<SelectorItem> items;
  for (const auto& route : model_.walletPopoverRoutes()) {
    items.push_back({QString::fromStdString(route.label), std::nullopt,
                     current && current->route == route.route,
                     [this, route] {
                       model_.chooseRoute(route);
                       closePopover();
                       refresh();
                     },
                     routeSymbol(route)});
  }
  popover_ = new SelectorPopover(kWalletPopoverWidth, std::move(items), this, tr("Wallet"));
  popover_->setOnHidden([this] {
    if (model_.openSelector() == OmniBoxModel::SelectorKind::wallet) model_.closeSelector();
    if (popover_) deleteOnceReleased(*popover_);
    refresh();
  });
  popover_->popUp(routePill_);
}

// May be called from a callback of the popover itself, hence deleteLater: the popover and the
// closure still running have to last until control returns to the event loop. The pointer is
// cleared and the handler removed before hide, so hiding does not report back here. The model's
// openSelector is left as it was.
void OmniBox::closePopover() {
  if (picker_) {
    auto* picker = picker_.data();
    picker_.clear();
    picker->setOnHidden({});
    picker->hide();
    picker->deleteLater();
  }
  if (!popover_) return;
  auto* popover = popover_.data();
  popover_.clear();
  popover->setOnHidden({});
  popover->hide();
  popover->deleteLater();
}

void OmniBox::pickAttachments() {
  // The dialog is shown without blocking and outlives this method: it is a child of this widget
  // and deletes itself when closed.
  auto* dialog = new QFileDialog(this, "Choose images to attach", {}, AttachmentInput::fileDialogFilter());
  dialog->setFileMode(QFileDialog::ExistingFiles);
  dialog->setLabelText(QFileDialog::Accept, "Attach");
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  connect(dialog, &QFileDialog::filesSelected, this, [this](const QStringList& files) {
    // Each file is loaded on its own, so one that fails does not hold back the others. A cancelled
    // dialog emits no filesSelected and adds nothing.
    for (const auto& file : files) addAttachment(AttachmentInput::fileURL(file));
  });
  dialog->show();
}

}  // namespace brivel::app
