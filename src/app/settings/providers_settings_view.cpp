/*
 * Builds a scrolling page of cards, one for each CLI integration and one for each API key
 * provider, out of values held by the services. The constructor lays out the fixed parts once and
 * subscribes to six observable values; a change in one of them runs rebuild(), which throws the
 * cards away and makes new ones. A click on a card opens a sheet, and a switch on a card writes to
 * the CLI service, so changes come back to the page through the subscriptions. The destructor
 * hands the subscription tokens back.
 */
#include "app/settings/providers_settings_view.hpp"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <functional>

#include "app/core/api_key_provider_style.hpp"
#include "app/core/byok_config_sheet_model.hpp"
#include "app/core/cli_integration_setup_model.hpp"
#include "app/core/providers_settings_texts.hpp"
#include "app/platform/keyboard_focus.hpp"
#include "app/platform/tokens.hpp"
#include "app/settings/byok_config_sheet.hpp"
#include "app/settings/cli_integration_setup_sheet.hpp"
#include "app/settings/settings_style.hpp"
#include "app/windows/elided_label.hpp"
#include "app/windows/label_style.hpp"
#include "app_runtime/accounts/api_keys.hpp"
#include "app_runtime/accounts/cli_integrations.hpp"
#include "app_runtime/models/model_catalog.hpp"

namespace brivel::app {
namespace {


/// One card of the tab: a rounded panel whose whole rectangle takes clicks, and, for the
/// keyboard, a stop of the Tab chain that Space or Return opens.
class Card : public QFrame {
 public:
  // An empty `onClick` makes a passive card: arrow cursor, no focus, and handlers that do nothing
  // of their own. The body tests `onClick_`, not the parameter, because the parameter has already
  // been moved from.
  Card(const QString& name, std::function<void()> onClick, QWidget* parent)
      : QFrame(parent), onClick_(std::move(onClick)) {
    setObjectName(name);
    setCursor(onClick_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // StrongFocus takes the focus from a click as well as from Tab, so the ring also shows after a
    // mouse click.
    if (onClick_) setFocusPolicy(Qt::StrongFocus);
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(14, 10, 14, 10);
    row_->setSpacing(12);
  }
  QHBoxLayout* row() const { return row_; }

 protected:
  // Acts on the release and only inside the card, so a press that is dragged off the card before
  // letting go does nothing.
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (onClick_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
      onClick_();
    }
  }
  void keyPressEvent(QKeyEvent* event) override {
    // Space is tested by itself beside isActivationKey(). A handled key returns here and stays
    // accepted; the others go to the base class, which lets the parent widgets have them.
    if (onClick_ && (isActivationKey(*event) || event->key() == Qt::Key_Space)) {
      onClick_();
      return;
    }
    QFrame::keyPressEvent(event);
  }
  void focusInEvent(QFocusEvent* event) override {
    QFrame::focusInEvent(event);
    // The ring is painted only while hasFocus() is true, so gaining or losing the focus has to ask
    // for a repaint.
    update();
  }
  void focusOutEvent(QFocusEvent* event) override {
    QFrame::focusOutEvent(event);
    update();
  }
  // The panel goes first, since the focus ring is drawn on top of it.
  void paintEvent(QPaintEvent*) override {
    paintPanel(*this);
    if (!hasFocus()) return;
    QPainter painter(this);
    paintFocusRing(painter, QRectF(rect()), 10, palette());
  }

 private:
  // Empty for a card that cannot be opened; each handler checks it before calling, as calling an
  // empty std::function throws.
  std::function<void()> onClick_;
  QHBoxLayout* row_;
};

QLabel* sectionHeader(const QString& text, QWidget* parent) {
  auto* label = plainLabel(text, kBodyPixelSize, QFont::DemiBold, parent);
  return label;
}

QLabel* footerLabel(const QString& text, QWidget* parent) {
  auto* label = plainLabel(text, kCaptionPixelSize, QFont::Normal, parent);
  label->setWordWrap(true);
  // The colour is read from the parent's palette once, when the label is made.
  setTextColor(label, Tokens::Transcript::secondaryText(parent->palette()));
  return label;
}

// The icon, the name and the detail line of a card.
void addTitle(Card* card, QLabel* icon, const QString& name, const QString& detail,
              const QColor& detailColor, int detailLines) {
  // The card itself takes the focus, not the labels in it, so the name and the detail have to be
  // set on the card for a screen reader to announce them.
  card->setAccessibleName(name);
  card->setAccessibleDescription(detail);
  card->row()->addWidget(icon);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(2);
  titles->addWidget(plainLabel(name, kBodyPixelSize, QFont::Normal, card));
  // A one-line detail (an endpoint, a model count) is shortened with an ellipsis in a narrow
  // window, so the card's status beside it keeps its whole text.
  QLabel* detailLabel = nullptr;
  // `detailLines` only chooses between two kinds of label and is no upper limit: 1 gives a single
  // elided line, while 2 gives a label that wraps onto as many lines as the text needs.
  if (detailLines > 1) {
    detailLabel = plainLabel(detail, kCaptionPixelSize, QFont::Normal, card);
    detailLabel->setWordWrap(true);
  } else {
    auto* elided = new ElidedLabel(Qt::ElideMiddle, card);
    elided->setFont(chromeFont(kCaptionPixelSize, QFont::Normal));
    elided->setFullText(detail);
    detailLabel = elided;
  }
  detailLabel->setObjectName("detail");
  setTextColor(detailLabel, detailColor);
  titles->addWidget(detailLabel);
  // The stretch gives the titles all the spare width, which pushes whatever is added next to the
  // right edge. Call addTitle() before adding a card's status or switch.
  card->row()->addLayout(titles, 1);
}

QLabel* statusLabel(const CardStatus& status, QWidget* parent) {
  auto* label = plainLabel(QString::fromStdString(status.text), kCaptionPixelSize, QFont::DemiBold, parent);
  label->setObjectName("status");
  // Never squeezed: a cut status ("Not S") says nothing.
  label->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
  // The width is measured from the text just set, so a later change of text would need a new
  // minimum; here a new status comes with a new label.
  label->setMinimumWidth(label->sizeHint().width());
  setTextColor(label, toneColor(status.tone, parent->palette()));
  return label;
}

// Looks a provider up without adding it to the map: the result is a copy of the value, or nullopt
// when the provider has no entry.
template <class Value>
std::optional<Value> entry(const std::map<runtime::APIKeyProvider, Value>& map,
                           runtime::APIKeyProvider provider) {
  const auto found = map.find(provider);
  if (found == map.end()) return std::nullopt;
  return found->second;
}

}  // namespace

ProvidersSettingsView::ProvidersSettingsView(SettingsServices services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  // Makes the content follow the width of the viewport, which gives the wrapping and eliding
  // labels a width to adapt to.
  scroll->setWidgetResizable(true);
  // Not a Tab stop of its own, which would show no mark: the cards are, and the page scrolls
  // to the one that takes the focus.
  scroll->setFocusPolicy(Qt::NoFocus);
  scroll->viewport()->setAutoFillBackground(false);
  auto* content = new QWidget(scroll);
  content->setAutoFillBackground(false);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(20, 16, 20, 20);
  column->setSpacing(8);
  column->addWidget(sectionHeader(QStringLiteral("CLI Integrations"), content));
  // This layout and `keyRows_` are kept as members because rebuild() empties and refills just
  // these two; the headers and footers around them stay in place.
  integrationRows_ = new QVBoxLayout;
  integrationRows_->setSpacing(8);
  column->addLayout(integrationRows_);
  column->addWidget(footerLabel(QStringLiteral("Brivel reads credentials from each CLI's local "
                                               "store. The CLI keeps its tokens fresh; we just read."),
                                content));
  column->addSpacing(16);
  column->addWidget(sectionHeader(QStringLiteral("API Keys"), content));
  keyRows_ = new QVBoxLayout;
  keyRows_->setSpacing(8);
  column->addLayout(keyRows_);
  // Starts empty because rebuild() sets both its text and its colour.
  keysFooter_ = footerLabel({}, content);
  keysFooter_->setObjectName("keysFooter");
  column->addWidget(keysFooter_);
  column->addStretch(1);
  scroll->setWidget(content);
  outer->addWidget(scroll);

  // The handler ignores the value it is given and reads everything again, so one generic lambda
  // serves observables of different types. Subscribe only after the row layouts and the footer
  // exist, since rebuild() uses all three.
  const auto redraw = [this](const auto&) { rebuild(); };
  const auto& keys = *services_.apiKeys;
  // The order matters: the destructor returns these tokens by index, 0 to configured(), 1 to
  // baseUrls() and 2 to errorsByProvider().
  keyTokens_ = {keys.configured().subscribe(redraw), keys.baseUrls().subscribe(redraw),
                keys.errorsByProvider().subscribe(redraw)};
  lastErrorToken_ = keys.lastError().subscribe(redraw);
  cliToken_ = services_.cliIntegrations->statuses().subscribe(redraw);
  catalogToken_ = services_.catalog->models().subscribe(redraw);
  rebuild();
}

// The handlers hold a bare `this`, so each token must go back to the observable that issued it
// before the view is gone. `services_` is still usable here, as members are destroyed after this
// body.
ProvidersSettingsView::~ProvidersSettingsView() {
  const auto& keys = *services_.apiKeys;
  keys.configured().unsubscribe(keyTokens_[0]);
  keys.baseUrls().unsubscribe(keyTokens_[1]);
  keys.errorsByProvider().unsubscribe(keyTokens_[2]);
  keys.lastError().unsubscribe(lastErrorToken_);
  services_.cliIntegrations->statuses().unsubscribe(cliToken_);
  services_.catalog->models().unsubscribe(catalogToken_);
}

// Nothing is redrawn here: whatever these calls change reaches the cards through the subscriptions
// made in the constructor.
void ProvidersSettingsView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Each showing re-reads the tools' logins and the catalogue file, then asks for a fresh list.
  services_.cliIntegrations->refresh();
  services_.catalog->reload(true);
  services_.catalog->refresh();
}

// Null when no sheet exists; the QPointer clears itself once the sheet is deleted.
BYOKConfigSheet* ProvidersSettingsView::keySheet() const { return keySheet_.data(); }

CLIIntegrationSetupSheet* ProvidersSettingsView::integrationSheet() const {
  return integrationSheet_.data();
}

void ProvidersSettingsView::openKeySheet(runtime::APIKeyProvider provider) {
  // One sheet at a time, of either kind: a call while one exists is dropped silently. The pointers
  // clear on deletion, a little after `finished` has reset `activeSheet_`, so both can briefly
  // disagree.
  if (keySheet_ || integrationSheet_) return;
  activeSheet_ = "key." + std::string(runtime::toString(provider));
  auto model = BYOKConfigSheetModel::create(
      provider, {services_.apiKeys, services_.catalog, services_.validateKey});
  keySheet_ = new BYOKConfigSheet(std::move(model), services_.openBrowser, this);
  keySheet_->setAttribute(Qt::WA_DeleteOnClose);
  // `finished` comes whether the sheet was accepted or rejected, so one handler covers both ways
  // of closing.
  connect(keySheet_, &QDialog::finished, this, [this] { activeSheet_.reset(); });
  // open() shows the sheet as window-modal and returns at once; what follows its closing belongs
  // in the `finished` handler.
  keySheet_->open();
}

void ProvidersSettingsView::openIntegrationSheet(runtime::CLIIntegrationProvider provider) {
  if (keySheet_ || integrationSheet_) return;
  activeSheet_ = "integration." + std::string(runtime::toString(provider));
  // The sheet is handed sole ownership of its model, while the services behind the model are the
  // ones this view reads.
  integrationSheet_ = new CLIIntegrationSetupSheet(
      std::make_unique<CLIIntegrationSetupModel>(provider, services_.cliIntegrations,
                                                 services_.catalog),
      this);
  integrationSheet_->setAttribute(Qt::WA_DeleteOnClose);
  connect(integrationSheet_, &QDialog::finished, this, [this] { activeSheet_.reset(); });
  integrationSheet_->open();
}

void ProvidersSettingsView::rebuild() {
  for (auto* rows : {integrationRows_, keyRows_}) {
    // takeAt() passes ownership of the item to the caller and returns null once the layout is
    // empty, which ends the loop. Deleting the item does not delete its widget, so the widget is
    // dealt with separately.
    while (auto* item = rows->takeAt(0)) {
      // Later: a card's own switch may be what changed the state being redrawn.
      if (auto* widget = item->widget()) {
        widget->hide();
        // The old card lives on until the event loop deletes it, and its replacement gets the same
        // object name; clearing the name keeps a lookup by name from finding the old one.
        widget->setObjectName({});
        widget->deleteLater();
      }
      delete item;
    }
  }
  const auto secondary = Tokens::Transcript::secondaryText(palette());
  // The vendor marks are drawn in the accent, kept readable where the highlight is dark.
  const auto accent = Tokens::Chrome::accentText(palette());
  const auto& statuses = services_.cliIntegrations->statuses().value();
  for (const auto provider : runtime::allCLIIntegrationProviders) {
    const auto found = statuses.find(provider);
    const auto status =
        found == statuses.end() ? runtime::CLIIntegrationStatus::disconnected() : found->second;
    const QString id = toQString(runtime::toString(provider));
    std::function<void()> onSetup;
    // Only a tool that was not detected gets a callback. A detected one has a passive card, and
    // its switch is the control instead.
    if (!status.detected) onSetup = [this, provider] { openIntegrationSheet(provider); };
    // Created under the view, then reparented to the scrolled content when the row layout takes
    // it.
    auto* card = new Card("integration." + id, std::move(onSetup), this);
    addTitle(card, badge(accent, providerGlyph(runtime::vendor(provider)), 24, true, card),
             toQString(runtime::displayName(provider)),
             QString::fromStdString(cliIntegrationCardDetail(provider, status)), secondary, 1);
    if (status.detected) {
      auto* toggle = new QCheckBox(card);
      toggle->setObjectName("switch");
      // Set before the signal is connected, so showing the stored state does not write it back to
      // the service.
      toggle->setChecked(!status.disabled);
      toggle->setToolTip(status.disabled ? QStringLiteral("Enable for Brivel")
                                         : QStringLiteral("Disable for Brivel"));
      // The switch shows "enabled" while the service stores "disabled", hence the negation: with
      // `disabled` true the box is unchecked, and checking it sends setDisabled(provider, false).
      connect(toggle, &QCheckBox::toggled, this, [this, provider](bool isOn) {
        services_.cliIntegrations->setDisabled(provider, !isOn);
      });
      card->row()->addWidget(toggle);
    } else {
      card->row()->addWidget(statusLabel({"Not Set Up", StatusTone::secondary}, card));
    }
    integrationRows_->addWidget(card);
  }

  const auto& keys = *services_.apiKeys;
  for (const auto provider : runtime::allAPIKeyProviders) {
    const bool configured = keys.configured().value().contains(provider);
    const auto baseUrl = entry(keys.baseUrls().value(), provider);
    const auto error = entry(keys.errorsByProvider().value(), provider);
    // This count feeds the status label, which is why a catalogue change also redraws the cards.
    const auto modelCount = services_.catalog->availableModels(provider).size();
    // A key card can be opened whether or not a key is configured, so its callback is always set.
    auto* card = new Card("key." + toQString(runtime::toString(provider)),
                          [this, provider] { openKeySheet(provider); }, this);
    addTitle(card, badge(toQColor(tint(provider)), providerGlyph(runtime::displayName(provider)),
                         24, true, card),
             toQString(runtime::displayName(provider)),
             QString::fromStdString(byokCardDetailLine(provider, configured, baseUrl, error)),
             error ? toneColor(StatusTone::red, palette()) : secondary, 2);
    card->row()->addWidget(statusLabel(byokCardStatus(configured, modelCount, error), card));
    keyRows_->addWidget(card);
  }

  // The footer outlives each rebuild, so both branches set text and colour; otherwise the red of
  // an earlier error would stay on the normal hint.
  if (const auto& lastError = keys.lastError().value()) {
    keysFooter_->setText(QString::fromStdString(*lastError));
    setTextColor(keysFooter_, toneColor(StatusTone::red, palette()));
  } else {
    keysFooter_->setText(QStringLiteral("Bring your own key."));
    setTextColor(keysFooter_, secondary);
  }
}

}  // namespace brivel::app
