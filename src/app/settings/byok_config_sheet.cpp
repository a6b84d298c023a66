/*
 * Lets the user enter, check, save or remove one provider's key, with the logic held in a shared
 * model. Controls pass edits and clicks to the model; its state comes back through a subscription
 * to render(), which brings the widgets in line with it. The constructor builds header, form and
 * footer first, since render() uses their widgets without checks, and subscribes after that. The
 * model closes the sheet through its dismiss callback. Removal takes a detour: the state asks for
 * a confirmation, a box is opened, and its answer goes back to the model.
 */
#include "app/settings/byok_config_sheet.hpp"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/core/api_key_provider_style.hpp"
#include "app/core/byok_config_sheet_model.hpp"
#include "app/core/providers_settings_texts.hpp"
#include "app/platform/keyboard_focus.hpp"
#include "app/platform/symbol_icon.hpp"
#include "app/platform/tokens.hpp"
#include "app/settings/settings_style.hpp"
#include "app/windows/label_style.hpp"
#include "app/windows/spinner.hpp"

namespace brivel::app {
namespace {

constexpr int kEdgePadding = 20;

}  // namespace

BYOKConfigSheet::BYOKConfigSheet(std::shared_ptr<BYOKConfigSheetModel> model,
                                 std::function<void(const std::string& address)> openBrowser,
                                 QWidget* parent)
    : QDialog(parent), model_(std::move(model)), openBrowser_(std::move(openBrowser)) {
  setWindowModality(Qt::WindowModal);
  setMinimumSize(kSheetMinimumWidth, kSheetMinimumHeight);
  setWindowTitle(toQString(runtime::displayName(model_->provider())));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(buildHeader());
  column->addWidget(divider(this));
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  // Not a Tab stop of its own, which would show no mark: the form's controls are, and the sheet
  // scrolls to the one that takes the focus.
  scroll->setFocusPolicy(Qt::NoFocus);
  scroll->setWidget(buildForm());
  column->addWidget(scroll, 1);
  column->addWidget(divider(this));
  column->addWidget(buildFooter());
  // Return saves wherever the focus is, as the sheet's default action, never the focused
  // button's (a dialog's buttons take it by default): the key page's link, the first stop
  // after a disabled Save, would open a browser in its place. Space works the focused one.
  for (auto* button : findChildren<QPushButton*>()) {
    // findChildren searches all levels, so this has to come after the three build calls. The
    // confirmation box's buttons, made later, are not affected.
    if (button != saveButton_) button->setAutoDefault(false);
  }

  // Gives the model a way to close the sheet. The lambda holds `this`, which is why the destructor
  // replaces it.
  model_->setOnDismiss([this] { accept(); });
  stateToken_ = model_->state().subscribe([this](const BYOKConfigSheetState& state) { render(state); });
  // Follows the subscription so that what it changes reaches render(). The explicit render after
  // it fills the widgets even if nothing was notified.
  model_->initialReload();
  render(model_->state().value());
}

void BYOKConfigSheet::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  // The mark was made from the palette of that time, so a theme switch needs it made anew.
  if (event->type() == QEvent::PaletteChange) markToolButtonFocus(*revealButton_, palette());
}

void BYOKConfigSheet::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The key is what the sheet is opened for: typing starts there, and Return saves.
  keyField_->setFocus(Qt::PopupFocusReason);
}

BYOKConfigSheet::~BYOKConfigSheet() {
  // The model may outlive the sheet while a save finishes; it must not call back into it.
  model_->state().unsubscribe(stateToken_);
  model_->setOnDismiss({});
}

QWidget* BYOKConfigSheet::buildHeader() {
  auto* header = new QWidget(this);
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(kEdgePadding, kEdgePadding, kEdgePadding, kEdgePadding);
  row->setSpacing(14);
  const auto provider = model_->provider();
  row->addWidget(badge(toQColor(tint(provider)), providerGlyph(runtime::displayName(provider)), 40,
                       false, header));
  auto* titles = new QVBoxLayout;
  titles->setSpacing(2);
  titles->addWidget(plainLabel(toQString(runtime::displayName(provider)), 15, QFont::DemiBold, header));
  subtitle_ = plainLabel({}, kCalloutPixelSize, QFont::Normal, header);
  subtitle_->setObjectName("subtitle");
  setTextColor(subtitle_, Tokens::Transcript::secondaryText(palette()));
  titles->addWidget(subtitle_);
  row->addLayout(titles, 1);
  return header;
}

// Stacks the key block with its feedback, the model preview and the advanced part. Texts and
// visibility that depend on the state are left to render(), so a new widget that follows the state
// needs a line there as well.
QWidget* BYOKConfigSheet::buildForm() {
  auto* form = new QWidget(this);
  auto* column = new QVBoxLayout(form);
  column->setContentsMargins(kEdgePadding, kEdgePadding, kEdgePadding, kEdgePadding);
  column->setSpacing(18);
  const auto provider = model_->provider();

  auto* keyBlock = new QVBoxLayout;
  keyBlock->setSpacing(6);
  auto* titleRow = new QHBoxLayout;
  titleRow->addWidget(plainLabel(QStringLiteral("API Key"), kCalloutPixelSize + 1, QFont::Medium, form));
  titleRow->addStretch(1);
  auto* getKey = new QPushButton(QStringLiteral("Get a key ↗"), form);
  getKey->setObjectName("getKeyLink");
  getKey->setFlat(true);
  getKey->setCursor(Qt::PointingHandCursor);
  getKey->setFont(chromeFont(kCaptionPixelSize, QFont::Normal));
  QPalette linkColors = getKey->palette();
  linkColors.setColor(QPalette::ButtonText, Tokens::Chrome::accentText(palette()));
  getKey->setPalette(linkColors);
  // `provider` is a local and is captured by value, because the click comes long after this method
  // has returned.
  connect(getKey, &QPushButton::clicked, this, [this, provider] {
    // An empty callback makes the link do nothing; calling it would throw std::bad_function_call.
    if (openBrowser_) openBrowser_(std::string(runtime::consoleURL(provider)));
  });
  titleRow->addWidget(getKey);
  keyBlock->addLayout(titleRow);

  auto* fieldRow = new QHBoxLayout;
  fieldRow->setSpacing(6);
  keyField_ = new QLineEdit(form);
  keyField_->setAccessibleName(tr("API key"));
  keyField_->setObjectName("keyField");
  keyField_->setPlaceholderText(toQString(placeholder(provider)));
  keyField_->setEchoMode(QLineEdit::Password);
  // textEdited fires for the user's edits only, not for setText(), so render() can write the
  // cleaned key back without starting another round.
  connect(keyField_, &QLineEdit::textEdited, this,
          [this](const QString& text) {
            model_->editKey(text.toStdString());
            // Cleaning may leave the state as it was, which notifies nobody: the field must
            // still drop what was cleaned away.
            render(model_->state().value());
          });
  fieldRow->addWidget(keyField_, 1);
  revealButton_ = new QToolButton(form);
  revealButton_->setObjectName("revealButton");
  revealButton_->setAutoRaise(true);
  markToolButtonFocus(*revealButton_, palette());
  // The echo mode is not touched here: the model is asked to toggle and render() applies
  // `revealed`, which keeps the button's text and the field in step.
  connect(revealButton_, &QToolButton::clicked, this, [this] { model_->toggleRevealed(); });
  fieldRow->addWidget(revealButton_);
  keyBlock->addLayout(fieldRow);

  feedbackRow_ = new QWidget(form);
  auto* feedback = new QHBoxLayout(feedbackRow_);
  feedback->setContentsMargins(0, 0, 0, 0);
  feedback->setSpacing(6);
  feedbackIcon_ = new QLabel(feedbackRow_);
  feedbackSpinner_ = new Spinner(12, feedbackRow_);
  feedbackText_ = plainLabel({}, kCaptionPixelSize, QFont::Normal, feedbackRow_);
  feedbackText_->setObjectName("feedbackText");
  feedbackText_->setWordWrap(true);
  feedback->addWidget(feedbackIcon_);
  feedback->addWidget(feedbackSpinner_);
  feedback->addWidget(feedbackText_, 1);
  keyBlock->addWidget(feedbackRow_);
  column->addLayout(keyBlock);

  preview_ = new QWidget(form);
  auto* previewColumn = new QVBoxLayout(preview_);
  previewColumn->setContentsMargins(0, 0, 0, 0);
  previewColumn->setSpacing(6);
  previewTitle_ = plainLabel({}, kCalloutPixelSize + 1, QFont::Medium, preview_);
  previewTitle_->setObjectName("previewTitle");
  previewLine_ = plainLabel({}, kCaptionPixelSize, QFont::Normal, preview_);
  previewLine_->setObjectName("previewLine");
  previewLine_->setWordWrap(true);
  setTextColor(previewLine_, Tokens::Transcript::secondaryText(palette()));
  previewColumn->addWidget(previewTitle_);
  previewColumn->addWidget(previewLine_);
  column->addWidget(preview_);

  auto* disclosure = new QVBoxLayout;
  disclosure->setSpacing(12);
  // Gets its text, with the arrow for open or closed, from render().
  advancedButton_ = new QPushButton(form);
  advancedButton_->setObjectName("advancedButton");
  advancedButton_->setFlat(true);
  advancedButton_->setCursor(Qt::PointingHandCursor);
  advancedButton_->setFont(chromeFont(kCalloutPixelSize + 1, QFont::Normal));
  // The whole row takes the click, the label at its leading edge, with room for the focus ring
  // the style draws round a flat button; "outline: none" keeps the style's own focus frame from
  // doubling it.
  advancedButton_->setStyleSheet(
      QStringLiteral("text-align: left; padding: 3px 6px; outline: none;"));
  QPalette disclosureColors = advancedButton_->palette();
  disclosureColors.setColor(QPalette::ButtonText, Tokens::Transcript::secondaryText(palette()));
  advancedButton_->setPalette(disclosureColors);
  connect(advancedButton_, &QPushButton::clicked, this, [this] { model_->toggleAdvanced(); });
  disclosure->addWidget(advancedButton_);
  endpointBlock_ = new QWidget(form);
  auto* endpoint = new QVBoxLayout(endpointBlock_);
  endpoint->setContentsMargins(0, 0, 0, 0);
  endpoint->setSpacing(6);
  endpoint->addWidget(plainLabel(QStringLiteral("Custom endpoint"), kCalloutPixelSize + 1, QFont::Medium,
                                 endpointBlock_));
  baseUrlField_ = new QLineEdit(endpointBlock_);
  baseUrlField_->setObjectName("baseUrlField");
  baseUrlField_->setPlaceholderText(toQString(runtime::defaultBaseURL(provider)));
  // No direct render follows as it does for the key: this field is rewritten only when a rendered
  // state differs from its text.
  connect(baseUrlField_, &QLineEdit::textEdited, this,
          [this](const QString& text) { model_->editBaseUrl(text.toStdString()); });
  endpoint->addWidget(baseUrlField_);
  auto* help = plainLabel(QStringLiteral("Override only when routing through Bedrock, Azure, a "
                                         "regional endpoint, or a self-hosted gateway."),
                          kCaptionPixelSize, QFont::Normal, endpointBlock_);
  help->setWordWrap(true);
  setTextColor(help, Tokens::Transcript::secondaryText(palette()));
  endpoint->addWidget(help);
  disclosure->addWidget(endpointBlock_);
  column->addLayout(disclosure);
  column->addStretch(1);
  return form;
}

// The stretch splits the row: spinner and Remove at the leading edge, Cancel, Verify and Save at
// the trailing one.
QWidget* BYOKConfigSheet::buildFooter() {
  auto* footer = new QWidget(this);
  auto* row = new QHBoxLayout(footer);
  row->setContentsMargins(kEdgePadding, kEdgePadding, kEdgePadding, kEdgePadding);
  row->setSpacing(10);
  busySpinner_ = new Spinner(16, footer);
  row->addWidget(busySpinner_);
  removeButton_ = new QPushButton(QStringLiteral("Remove"), footer);
  removeButton_->setObjectName("removeButton");
  removeButton_->setToolTip(
      QStringLiteral("Delete this key from Brivel. Your key on the vendor's side is unaffected."));
  // Only asks. The removal waits for confirmRemove(), called when the user agrees in the box that
  // render() opens.
  connect(removeButton_, &QPushButton::clicked, this, [this] { model_->requestRemove(); });
  row->addWidget(removeButton_);
  row->addStretch(1);
  cancelButton_ = new QPushButton(QStringLiteral("Cancel"), footer);
  cancelButton_->setObjectName("cancelButton");
  cancelButton_->setAutoDefault(false);
  connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
  row->addWidget(cancelButton_);
  verifyButton_ = new QPushButton(QStringLiteral("Verify"), footer);
  verifyButton_->setObjectName("verifyButton");
  verifyButton_->setAutoDefault(false);
  verifyButton_->setToolTip(QStringLiteral("Check the key against the vendor without saving."));
  connect(verifyButton_, &QPushButton::clicked, this, [this] { model_->verify(); });
  row->addWidget(verifyButton_);
  saveButton_ = new QPushButton(footer);
  saveButton_->setObjectName("saveButton");
  saveButton_->setDefault(true);
  connect(saveButton_, &QPushButton::clicked, this, [this] { model_->save(); });
  row->addWidget(saveButton_);
  return footer;
}

// Can run repeatedly with the same state, as it sets values and never toggles them. Part of what
// it shows comes from `state` and part from asking the model, so both must be up to date when it
// is called.
void BYOKConfigSheet::render(const BYOKConfigSheetState& state) {
  subtitle_->setText(toQString(model_->headerSubtitle()));
  const auto key = QString::fromStdString(state.keyInput);
  // setText() moves the cursor to the end and drops the selection and undo history, so it is
  // skipped when the texts agree. Otherwise each letter typed in the middle of a key would throw
  // the cursor to the end.
  if (keyField_->text() != key) keyField_->setText(key);
  keyField_->setEchoMode(state.revealed ? QLineEdit::Normal : QLineEdit::Password);
  revealButton_->setText(state.revealed ? QStringLiteral("Hide") : QStringLiteral("Show"));
  revealButton_->setToolTip(state.revealed ? QStringLiteral("Hide key") : QStringLiteral("Show key"));
  const auto baseUrl = QString::fromStdString(state.baseUrlInput);
  if (baseUrlField_->text() != baseUrl) baseUrlField_->setText(baseUrl);
  advancedButton_->setText((state.advancedExpanded ? QStringLiteral("⌄  ") : QStringLiteral("›  ")) +
                           QStringLiteral("Advanced"));
  endpointBlock_->setVisible(state.advancedExpanded);
  renderFeedback(state);
  renderPreview();

  // Settled before renderBusy(), which may give the focus back to this button and checks whether
  // it is visible.
  removeButton_->setVisible(model_->isConfigured());
  saveButton_->setText(toQString(model_->primaryActionTitle()));
  renderBusy(state.isBusy);
  // State changes while the box is up can lead here again with confirmingRemove still set; the
  // null check keeps them from opening a second box.
  if (state.confirmingRemove && removeConfirmation_ == nullptr) showRemoveConfirmation();
}

// Handles both the busy look and the focus around it. The first busy render remembers the focused
// footer button, later ones find no such focus and leave the memory alone, and the first render
// that is not busy tries to restore it.
void BYOKConfigSheet::renderBusy(bool isBusy) {
  // Done before the setEnabled() calls below, which would already have moved the focus.
  if (QWidget* focused = focusWidget();
      isBusy && (focused == verifyButton_ || focused == saveButton_ || focused == removeButton_)) {
    // A disabled button hands its focus on to the next control and leaves it there: the sheet
    // keeps it to itself meanwhile (Escape still closes it), and gives it back after.
    focusBeforeBusy_ = focused;
    focused->clearFocus();
  }
  busySpinner_->setVisible(isBusy);
  removeButton_->setEnabled(!isBusy);
  verifyButton_->setEnabled(model_->canVerify());
  saveButton_->setEnabled(model_->canSave());
  // Nothing to give back while the work goes on, or when no footer button had the focus during it.
  if (isBusy || focusBeforeBusy_.isNull()) return;
  // Copied first, as clear() empties the member; later renders then do not pull the focus back
  // again.
  QWidget* previous = focusBeforeBusy_;
  focusBeforeBusy_.clear();
  // The user may have moved on meanwhile, with the mouse or Tab: their place wins.
  if (focusWidget() != nullptr) return;
  // Takes the first control that can be used. After a removal, Remove may be hidden, and with the
  // key gone Save may be disabled too, which leaves the key field.
  for (QWidget* candidate : {previous, static_cast<QWidget*>(saveButton_),
                             static_cast<QWidget*>(keyField_)}) {
    if (candidate->isEnabled() && candidate->isVisible()) {
      candidate->setFocus(Qt::OtherFocusReason);
      return;
    }
  }
}

// Without feedback the whole row is hidden, and its old contents stay in place until the next
// feedback overwrites them.
void BYOKConfigSheet::renderFeedback(const BYOKConfigSheetState& state) {
  feedbackRow_->setVisible(state.feedback.has_value());
  if (!state.feedback) return;
  const auto& feedback = *state.feedback;
  const bool isVerifying = feedback.kind == BYOKConfigSheetFeedback::Kind::verifying;
  feedbackSpinner_->setVisible(isVerifying);
  feedbackIcon_->setVisible(!isVerifying);
  // Starting values for the cases that do not set both: `verifying` keeps the secondary tone, and
  // its checkmark is not seen because the icon is hidden; `valid` keeps the checkmark and changes
  // only the tone.
  StatusTone tone = StatusTone::secondary;
  Symbol symbol = Symbol::checkmark;
  QString text = QString::fromStdString(feedback.message);
  switch (feedback.kind) {
    case BYOKConfigSheetFeedback::Kind::valid:
      tone = StatusTone::green;
      break;
    case BYOKConfigSheetFeedback::Kind::invalid:
      tone = StatusTone::red;
      symbol = Symbol::close;
      break;
    case BYOKConfigSheetFeedback::Kind::unverified:
      tone = StatusTone::orange;
      symbol = Symbol::warning;
      break;
    case BYOKConfigSheetFeedback::Kind::verifying:
      text = QStringLiteral("Verifying with ") +
             toQString(runtime::displayName(model_->provider())) + QStringLiteral("…");
      break;
  }
  const auto color = toneColor(tone, palette());
  // Drawn in the tone of the text beside it, at the same 12 that was given to the spinner it takes
  // turns with.
  feedbackIcon_->setPixmap(symbolIcon(symbol, color, 12).pixmap(12, 12));
  feedbackText_->setText(text);
  setTextColor(feedbackText_, color);
}

// Returns early without models, leaving the old texts in a hidden block. With three models the
// title ends in "(3)", and modelPreviewLine() builds the line from their labels.
void BYOKConfigSheet::renderPreview() {
  const auto models = model_->accessibleModels();
  preview_->setVisible(!models.empty());
  if (models.empty()) return;
  std::vector<std::string> labels;
  labels.reserve(models.size());
  for (const auto& model : models) labels.push_back(model.label);
  previewTitle_->setText(QStringLiteral("Models routed via your key (%1)").arg(models.size()));
  previewLine_->setText(QString::fromStdString(modelPreviewLine(labels)));
}

// Called by render() when no box is up. open() returns at once, so the answer arrives in the
// finished handler and the sheet can go on being rendered meanwhile.
void BYOKConfigSheet::showRemoveConfirmation() {
  const auto name = toQString(runtime::displayName(model_->provider()));
  removeConfirmation_ = new QMessageBox(this);
  removeConfirmation_->setObjectName("removeConfirmation");
  removeConfirmation_->setTextFormat(Qt::PlainText);
  removeConfirmation_->setIcon(QMessageBox::Warning);
  removeConfirmation_->setText(QStringLiteral("Remove %1 API key?").arg(name));
  removeConfirmation_->setInformativeText(
      QStringLiteral("Brivel will stop using this provider until you add a key again. Your key on "
                     "the vendor's side is unaffected."));
  auto* remove = removeConfirmation_->addButton(QStringLiteral("Remove key"),
                                                QMessageBox::DestructiveRole);
  remove->setObjectName("confirmRemoveButton");
  removeConfirmation_->addButton(QMessageBox::Cancel);
  removeConfirmation_->setAttribute(Qt::WA_DeleteOnClose);
  connect(removeConfirmation_, &QMessageBox::finished, this, [this, remove] {
    // Read while the pointer still refers to the box. Closing it by Cancel or Escape counts as a
    // no.
    const bool isConfirmed = removeConfirmation_->clickedButton() == remove;
    // Cleared before the model is told, because that call may lead to a render, which must find no
    // box up; the box deletes itself after closing.
    removeConfirmation_ = nullptr;
    if (isConfirmed) {
      model_->confirmRemove();
    } else {
      // The refusal has to reach the model as well: while confirmingRemove stays set, the next
      // render would open the box again.
      model_->cancelRemove();
    }
  });
  removeConfirmation_->open();
}

}  // namespace brivel::app
