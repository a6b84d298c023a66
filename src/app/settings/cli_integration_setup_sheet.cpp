/*
 * Builds a sheet of two stages, a disclaimer and then the setup steps, from the texts and state of
 * the model it owns. The checkbox, Continue, Back and Verify Setup call the model, and the model's
 * state comes back through render(), which picks the page and sets buttons, spinner and failure
 * text. Cancel and the close button end the dialog directly. The page and its footer live in two
 * separate stacks driven by one index, so both must add the disclaimer first and the setup second.
 * All widgets must exist before the first render().
 */
#include "app/settings/cli_integration_setup_sheet.hpp"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/core/cli_integration_setup_model.hpp"
#include "app/core/providers_settings_texts.hpp"
#include "app/platform/symbol_icon.hpp"
#include "app/platform/tokens.hpp"
#include "app/settings/command_row.hpp"
#include "app/settings/settings_style.hpp"
#include "app/windows/label_style.hpp"
#include "app/windows/spinner.hpp"

namespace brivel::app {
namespace {

using Stage = CLIIntegrationSetupState::Stage;


/// A panel filled with `fill` (and outlined with `border` when it is not transparent).
class FilledPanel : public QWidget {
 public:
  FilledPanel(QColor fill, QColor border, double radius, QWidget* parent)
      : QWidget(parent), fill_(fill), border_(border), radius_(radius) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A fully transparent border means no pen at all, so the fill alone makes the shape.
    painter.setPen(border_.alpha() == 0 ? QPen(Qt::NoPen) : QPen(border_, 0.5));
    painter.setBrush(fill_);
    // The inset keeps the outline from being cut off at the widget's edge. A 100 by 40 panel draws
    // a 99 by 39 rectangle, and the 0.5 pen reaches only 0.25 beyond it.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_, radius_);
  }

 private:
  QColor fill_;
  QColor border_;
  double radius_;
};

// Lets a page taller than the sheet scroll. The scroll area takes ownership of the content, and
// the resizable flag makes the content follow the viewport's width, so wrapped labels break anew
// when the sheet is resized.
QWidget* scrolled(QWidget* content, QWidget* parent) {
  auto* scroll = new QScrollArea(parent);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setWidget(content);
  return scroll;
}

// Without word wrap a long sentence would ask for its full length as the label's minimum width.
QLabel* wrapped(const QString& text, int pixelSize, QWidget* parent) {
  auto* label = plainLabel(text, pixelSize, QFont::Normal, parent);
  label->setWordWrap(true);
  return label;
}

// A numbered step: its badge beside the title and the body.
QWidget* stepCard(int number, const QString& title, QWidget* body, QWidget* parent) {
  auto* card = new FilledPanel(Tokens::withOpacity(Tokens::Transcript::secondaryText(parent->palette()), 0.06),
                               Qt::transparent, 10, parent);
  auto* row = new QHBoxLayout(card);
  row->setContentsMargins(16, 16, 16, 16);
  row->setSpacing(14);
  auto* numberBadge =
      badge(Tokens::Chrome::accentText(parent->palette()), QString::number(number), 26, true, card);
  row->addWidget(numberBadge, 0, Qt::AlignTop);
  auto* column = new QVBoxLayout;
  column->setSpacing(8);
  column->addWidget(plainLabel(title, kBodyPixelSize, QFont::DemiBold, card));
  // The column belongs to no widget until addLayout below, so the body moves here from the page it
  // was created on to the card, which deletes it along with itself.
  body->setParent(card);
  column->addWidget(body);
  // The stretch gives the text all the width the badge leaves.
  row->addLayout(column, 1);
  return card;
}

}  // namespace

// The parameter is empty once it has been moved from, so everything below, the build methods
// included, reads model_. The widgets are built first, then the callbacks are set and the state is
// shown.
CLIIntegrationSetupSheet::CLIIntegrationSetupSheet(std::unique_ptr<CLIIntegrationSetupModel> model,
                                                   QWidget* parent)
    : QDialog(parent), model_(std::move(model)) {
  setWindowModality(Qt::WindowModal);
  setMinimumSize(kSheetMinimumWidth, kSheetMinimumHeight);
  setWindowTitle(QString::fromStdString(model_->headerTitle()));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(buildHeader());
  column->addWidget(divider(this));
  content_ = new QStackedWidget(this);
  // The order sets the indexes render() uses: 0 for the disclaimer, 1 for the setup.
  content_->addWidget(scrolled(buildDisclaimer(), content_));
  content_->addWidget(scrolled(buildSetup(), content_));
  // Only the pages take spare height; header and footer keep their own.
  column->addWidget(content_, 1);
  column->addWidget(divider(this));
  column->addWidget(buildFooter());
  // A dismissal asked for by the model ends the sheet as Accepted, while Cancel and the close
  // button end it as Rejected, so a caller can tell the two apart.
  model_->setOnDismiss([this] { accept(); });
  stateToken_ = model_->state().subscribe([this](const CLIIntegrationSetupState& state) { render(state); });
  // Shows the state the model already holds, so the widgets match it before the first change
  // arrives.
  render(model_->state().value());
}

CLIIntegrationSetupSheet::~CLIIntegrationSetupSheet() {
  // Runs before the model and the child widgets are destroyed, so no state change can reach
  // render() once its widgets are gone.
  model_->state().unsubscribe(stateToken_);
}

void CLIIntegrationSetupSheet::keyPressEvent(QKeyEvent* event) {
  // In the setup stage no button answers Escape: only the close button leaves.
  if (event->key() == Qt::Key_Escape && model_->state().value().stage == Stage::setup) {
    // Accepting the key ends its journey here. QDialog's own handler would reject the sheet on
    // Escape, as it still does in the disclaimer stage.
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

QWidget* CLIIntegrationSetupSheet::buildHeader() {
  auto* header = new QWidget(this);
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(20, 20, 20, 20);
  row->setSpacing(14);
  row->addWidget(badge(Tokens::Chrome::accentText(palette()),
                       providerGlyph(runtime::vendor(model_->provider())), 40, false, header));
  auto* titles = new QVBoxLayout;
  titles->setSpacing(2);
  auto* title = plainLabel(QString::fromStdString("Sign in with " + model_->headerTitle()), 15,
                           QFont::DemiBold, header);
  title->setObjectName("sheetTitle");
  titles->addWidget(title);
  auto* subtitle = wrapped(QString::fromStdString(model_->headerSubtitle()), kCalloutPixelSize, header);
  subtitle->setObjectName("sheetSubtitle");
  setTextColor(subtitle, Tokens::Transcript::secondaryText(palette()));
  titles->addWidget(subtitle);
  // The stretch pushes the close button to the right edge.
  row->addLayout(titles, 1);
  auto* close = new QToolButton(header);
  close->setObjectName("closeButton");
  close->setAutoRaise(true);
  close->setIcon(symbolIcon(Symbol::close, Tokens::Transcript::tertiaryText(palette()), 16));
  // Works in both stages and gives the same result as Cancel.
  connect(close, &QToolButton::clicked, this, [this] { done(QDialog::Rejected); });
  row->addWidget(close, 0, Qt::AlignTop);
  return header;
}

QWidget* CLIIntegrationSetupSheet::buildDisclaimer() {
  auto* content = new QWidget(this);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(16);
  const auto orange = toneColor(StatusTone::orange, palette());
  auto* card = new FilledPanel(Tokens::withOpacity(orange, 0.08), Tokens::withOpacity(orange, 0.3),
                               10, content);
  auto* cardColumn = new QVBoxLayout(card);
  cardColumn->setContentsMargins(16, 16, 16, 16);
  cardColumn->setSpacing(10);
  auto* heading = plainLabel(QStringLiteral("⚠  Disclaimer"), kBodyPixelSize, QFont::DemiBold, card);
  setTextColor(heading, orange);
  cardColumn->addWidget(heading);
  auto* intro = wrapped(QString::fromStdString(model_->disclaimerIntro()), kCalloutPixelSize, card);
  intro->setObjectName("disclaimerIntro");
  cardColumn->addWidget(intro);
  for (const auto& bullet : model_->disclaimerBullets()) {
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* mark = plainLabel(QStringLiteral("✓"), kCaptionPixelSize, QFont::DemiBold, card);
    // One width for each mark lines the bullet texts up, with wrapped lines staying clear of the
    // mark.
    mark->setFixedWidth(12);
    setTextColor(mark, orange);
    row->addWidget(mark, 0, Qt::AlignTop);
    auto* text = wrapped(QString::fromStdString(bullet), kCalloutPixelSize, card);
    text->setObjectName("bullet");
    row->addWidget(text, 1);
    cardColumn->addLayout(row);
  }
  column->addWidget(card);
  acceptBox_ = new QCheckBox(QStringLiteral("I understand and accept the terms above."), content);
  acceptBox_->setObjectName("acceptBox");
  // This signal also fires when render() changes the box. That does not loop: a tick calls
  // setAccepted(true), and a render that follows sets the box to the value it already has, which
  // emits nothing.
  connect(acceptBox_, &QCheckBox::toggled, this, [this](bool isOn) { model_->setAccepted(isOn); });
  column->addWidget(acceptBox_);
  column->addStretch(1);
  return content;
}

// Builds both step cards and the failure row below them. The provider decides the commands and the
// credential path; the commands are only displayed here, in the order the user has to run them.
QWidget* CLIIntegrationSetupSheet::buildSetup() {
  auto* content = new QWidget(this);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(18);
  const auto provider = model_->provider();
  const auto secondary = Tokens::Transcript::secondaryText(palette());

  auto* installBody = new QWidget(content);
  auto* install = new QVBoxLayout(installBody);
  // The card already pads its body by 16, so the body adds no margin of its own.
  install->setContentsMargins(0, 0, 0, 0);
  install->setSpacing(10);
  auto* intro = wrapped(QString::fromStdString(model_->setupStep1Intro()), kCalloutPixelSize, installBody);
  setTextColor(intro, secondary);
  install->addWidget(intro);
  install->addWidget(new CommandRow(toQString(runtime::installCommand(provider)), installBody));
  install->addWidget(new CommandRow(toQString(runtime::loginCommand(provider)), installBody));
  column->addWidget(stepCard(1, QString::fromStdString("Install + sign in to " + model_->headerTitle()),
                             installBody, content));

  auto* verifyBody = new QWidget(content);
  auto* verify = new QVBoxLayout(verifyBody);
  verify->setContentsMargins(0, 0, 0, 0);
  verify->setSpacing(8);
  auto* where = wrapped(QStringLiteral("We'll check that the credentials are present at:"),
                        kCalloutPixelSize, verifyBody);
  setTextColor(where, secondary);
  verify->addWidget(where);
  // The path sits on a faint chip of its own, only as wide as its text.
  auto* locationChip =
      new FilledPanel(Tokens::withOpacity(secondary, 0.1), Qt::transparent, 6, verifyBody);
  auto* chipRow = new QHBoxLayout(locationChip);
  chipRow->setContentsMargins(10, 6, 10, 6);
  auto* location = plainLabel(toQString(runtime::credentialLocation(provider)), kCaptionPixelSize,
                              QFont::Normal, locationChip);
  location->setObjectName("credentialLocation");
  location->setTextInteractionFlags(Qt::TextSelectableByMouse);
  QFont mono = location->font();
  // Only the family changes; the size and weight set by plainLabel stay.
  mono.setFamily(QStringLiteral("monospace"));
  location->setFont(mono);
  chipRow->addWidget(location);
  // Without an alignment the column would stretch the chip across the card.
  verify->addWidget(locationChip, 0, Qt::AlignLeft);
  column->addWidget(stepCard(2, QStringLiteral("Verify"), verifyBody, content));

  const auto red = toneColor(StatusTone::red, palette());
  failureRow_ = new FilledPanel(Tokens::withOpacity(red, 0.08), Qt::transparent, 8, content);
  auto* failure = new QHBoxLayout(failureRow_);
  failure->setContentsMargins(12, 12, 12, 12);
  failure->setSpacing(8);
  auto* icon = new QLabel(failureRow_);
  icon->setPixmap(symbolIcon(Symbol::warning, red, 14).pixmap(14, 14));
  failure->addWidget(icon, 0, Qt::AlignTop);
  // Starts empty; render() fills the text and decides whether the row is seen.
  failureText_ = wrapped({}, kCalloutPixelSize, failureRow_);
  failureText_->setObjectName("verifyError");
  setTextColor(failureText_, red);
  failure->addWidget(failureText_, 1);
  column->addWidget(failureRow_);
  column->addStretch(1);
  return content;
}

// Builds one row of buttons per stage, in the same order as the content pages, because render()
// gives both stacks the same index.
QWidget* CLIIntegrationSetupSheet::buildFooter() {
  footer_ = new QStackedWidget(this);
  auto* disclaimer = new QWidget(footer_);
  auto* first = new QHBoxLayout(disclaimer);
  first->setContentsMargins(20, 20, 20, 20);
  first->addStretch(1);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), disclaimer);
  cancel->setObjectName("cancelButton");
  // Buttons in a dialog otherwise become the default while they have the focus, and Return would
  // then cancel instead of going to Continue.
  cancel->setAutoDefault(false);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  first->addWidget(cancel);
  continueButton_ = new QPushButton(QStringLiteral("Continue"), disclaimer);
  continueButton_->setObjectName("continueButton");
  connect(continueButton_, &QPushButton::clicked, this, [this] { model_->proceed(); });
  first->addWidget(continueButton_);
  footer_->addWidget(disclaimer);

  auto* setup = new QWidget(footer_);
  auto* second = new QHBoxLayout(setup);
  second->setContentsMargins(20, 20, 20, 20);
  second->setSpacing(10);
  spinner_ = new Spinner(16, setup);
  second->addWidget(spinner_);
  second->addStretch(1);
  auto* back = new QPushButton(QStringLiteral("Back"), setup);
  back->setObjectName("backButton");
  // As with Cancel, keeps Return on the emphasised button while this one has the focus.
  back->setAutoDefault(false);
  connect(back, &QPushButton::clicked, this, [this] { model_->back(); });
  second->addWidget(back);
  verifyButton_ = new QPushButton(QStringLiteral("Verify Setup"), setup);
  verifyButton_->setObjectName("verifySetupButton");
  // The outcome is not read here; it arrives as a state change, through isVerifying and
  // verifyError.
  connect(verifyButton_, &QPushButton::clicked, this, [this] { model_->verify(); });
  second->addWidget(verifyButton_);
  footer_->addWidget(setup);
  return footer_;
}

// Sets every widget that depends on the state on each call, so it needs no knowledge of the
// previous state and may run repeatedly with the same one.
void CLIIntegrationSetupSheet::render(const CLIIntegrationSetupState& state) {
  const int page = state.stage == Stage::disclaimer ? 0 : 1;
  content_->setCurrentIndex(page);
  footer_->setCurrentIndex(page);
  // The emphasised button of the stage shown answers Return.
  continueButton_->setDefault(page == 0);
  // Both flags are set each time so that the button of the hidden page gives up the role. In the
  // setup stage Continue gets false and this one true.
  verifyButton_->setDefault(page == 1);
  acceptBox_->setChecked(state.accepted);
  // Return does nothing either until the terms are accepted, as a disabled default button is not
  // pressed.
  continueButton_->setEnabled(state.accepted);
  // Keeps a second check from being started by this button while one is running.
  verifyButton_->setEnabled(!state.isVerifying);
  spinner_->setVisible(state.isVerifying);
  // The presence of an error counts, not its text: an empty message would still show the row. With
  // no error the text is cleared as well.
  failureRow_->setVisible(state.verifyError.has_value());
  failureText_->setText(QString::fromStdString(state.verifyError.value_or("")));
}

}  // namespace brivel::app
