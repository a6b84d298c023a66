/*
 * Shows how many sessions are active and lists the archived ones by workspace, with buttons to
 * restore or delete them. render() reads the store's rows, builds a whole new page and swaps it
 * into the scroll area; it runs once at construction and again on each notification from the
 * store. The buttons act through `actions_` and never touch the page themselves, which follows
 * when the store reports new rows. Deletions first go through ask(), whose callback runs only if
 * the destructive button was clicked.
 */
#include "app/settings/sessions_settings_view.hpp"

#include <fmt/format.h>

#include <QCollator>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/core/shown_title.hpp"
#include "app/core/workspace_archive_group.hpp"
#include "app/core/workspace_display_name.hpp"
#include "app/platform/tokens.hpp"
#include "app/settings/settings_form.hpp"
#include "app/settings/settings_style.hpp"
#include "app/windows/label_style.hpp"
#include "app_runtime/sessions/session_store.hpp"
#include "app_runtime/support/preferences.hpp"
#include "platform/clock.hpp"

namespace brivel::app {
namespace {

constexpr int kRowTitlePixelSize = 13;
constexpr int kRowSpacing = 12;
constexpr int kGroupSpacing = 6;
constexpr int kEmptyStatePadding = 12;

// Adds a plain "s" unless the count is exactly 1: "1 archived session", but "0 archived sessions".
// It suits only nouns with a regular plural.
QString plural(int64_t count, const char* noun) {
  return QString::fromStdString(fmt::format("{} {}{}", count, noun, count == 1 ? "" : "s"));
}

QLabel* secondaryLabel(const QString& text, int pixelSize, QWidget* parent) {
  auto* label = plainLabel(text, pixelSize, QFont::Normal, parent);
  setTextColor(label, Tokens::Transcript::secondaryText(parent->palette()));
  return label;
}

QPushButton* smallButton(const QString& text, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setFont(chromeFont(kCaptionPixelSize, QFont::Normal));
  // Inside a dialog a push button is auto-default unless told otherwise, and Return could then
  // press it.
  button->setAutoDefault(false);
  return button;
}

// A destructive button: its text in red.
void makeDestructive(QPushButton* button) {
  // Works on a copy of the button's own palette, so the roles other than the text colour keep
  // their values.
  auto palette = button->palette();
  palette.setColor(QPalette::ButtonText, Tokens::systemRed(palette));
  button->setPalette(palette);
}

QWidget* emptyState(QWidget* parent) {
  auto* placard = new QWidget(parent);
  placard->setObjectName("emptyState");
  auto* column = new QVBoxLayout(placard);
  column->setContentsMargins(0, kEmptyStatePadding, 0, kEmptyStatePadding);
  auto* title = plainLabel(QStringLiteral("No archived sessions"), 15, QFont::DemiBold, placard);
  title->setAlignment(Qt::AlignCenter);
  auto* detail =
      secondaryLabel(QStringLiteral("Archive sessions from the sidebar to keep them here."),
                     kCalloutPixelSize, placard);
  detail->setAlignment(Qt::AlignCenter);
  column->addWidget(title);
  column->addWidget(detail);
  return placard;
}

}  // namespace

// `actions_` is built from `services_.store`, so `services_` has to stay declared before it in the
// class: members are initialised in declaration order.
SessionsSettingsView::SessionsSettingsView(SessionsSettingsServices services, QWidget* parent)
    : QWidget(parent),
      services_(std::move(services)),
      // The tab shows no window's session, so there is nothing to navigate away from.
      actions_(
          services_.store, [] { return AppDestination::welcome(); }, [](const auto&) {}) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  scroll_ = new QScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  // Not a Tab stop of its own, which would show no mark: the rows' buttons are, and the page
  // scrolls to the one that takes the focus.
  scroll_->setFocusPolicy(Qt::NoFocus);
  // There is no sideways scroll bar, so rows have to fit the width of the view.
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The window's background shows behind the panels.
  scroll_->viewport()->setAutoFillBackground(false);
  column->addWidget(scroll_);
  // Subscribe only once `scroll_` exists, since render() puts its page there. The callback holds a
  // bare `this`, which the destructor's unsubscribe() accounts for.
  rowsToken_ = services_.store->sessions().subscribe([this](const auto&) { render(); });
  render();
}

SessionsSettingsView::~SessionsSettingsView() {
  services_.store->sessions().unsubscribe(rowsToken_);
}

// Null when no question is up, because the dialog deletes itself on closing and the QPointer
// follows.
QMessageBox* SessionsSettingsView::confirmation() const { return confirmation_; }

// Without preferences `stored` stays empty, and the name is resolved from the folder and the
// default workspace path alone.
std::string SessionsSettingsView::workspaceName(const std::string& cwd) const {
  std::optional<std::string> stored;
  if (services_.preferences) {
    stored = services_.preferences->string(WorkspaceDisplayName::preferenceKey(cwd));
  }
  return WorkspaceDisplayName::resolve(cwd, stored, services_.defaultWorkspacePath);
}

void SessionsSettingsView::render() {
  const auto& rows = services_.store->sessions().value();
  // Read once and passed down to every row, so all the rows are described relative to the same
  // moment.
  const auto now = services_.now ? services_.now() : platform::currentTimeMs();
  const auto archived = archivedSessions(rows);
  // Compares names by the rules of the locale and without regard to case: "alpha" comes before
  // "Beta", where a comparison of bytes would put "Beta" first.
  QCollator collator;
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  const auto groups = groupByWorkspace(
      archived, [this](const std::string& cwd) { return workspaceName(cwd); },
      [&collator](const std::string& first, const std::string& second) {
        // The strict "less than" matters: equal names must give false in both directions for this
        // to be a valid ordering.
        return collator.compare(QString::fromStdString(first), QString::fromStdString(second)) < 0;
      });

  // Built without a parent, away from the screen; the scroll area takes ownership in setWidget()
  // at the end.
  auto* content = new QWidget;
  content->setAutoFillBackground(false);
  // The form is a local helper. The layouts and panels it creates belong to `content` and outlive
  // it.
  SettingsForm form(content);
  form.beginSection(QStringLiteral("Active Sessions"));
  auto* active = secondaryLabel(QString::number(activeSessionCount(rows)), kBodyPixelSize, content);
  active->setObjectName("activeCount");
  form.addLabelledRow(QStringLiteral("Active"), active);
  form.addRow(secondaryLabel(QStringLiteral("Manage active sessions from the sidebar."),
                             kCaptionPixelSize, content));
  form.endSection();

  // Counts the archived sessions over all groups, while each group's header shows its own number.
  auto* count = secondaryLabel(QString::number(archived.size()), kCaptionPixelSize, content);
  count->setObjectName("archivedCount");
  form.beginSection(QStringLiteral("Archived Sessions"), count);
  if (groups.empty()) {
    form.addRow(emptyState(content));
  } else {
    for (const auto& group : groups) form.addRow(makeGroupRows(group, now, content));
    auto* deleteAll = smallButton(QStringLiteral("Delete All Archived\u2026"), content);
    deleteAll->setObjectName("deleteAllArchived");
    makeDestructive(deleteAll);
    connect(deleteAll, &QPushButton::clicked, this, [this] { confirmDeleteAll(); });
    auto* line = new QHBoxLayout;
    line->addWidget(deleteAll);
    line->addStretch(1);
    auto* holder = new QWidget(content);
    holder->setLayout(line);
    line->setContentsMargins(0, 0, 0, 0);
    form.addRow(holder);
  }
  form.endSection();
  form.finish();
  // A store change can arrive while one of the old content's buttons is still being handled:
  // the old content leaves the view at once and is deleted once that has ended.
  if (auto* old = scroll_->takeWidget()) {
    old->hide();
    old->setParent(nullptr);
    old->deleteLater();
  }
  // setWidget() deletes a widget still installed in the scroll area on the spot, which is why the
  // old page was taken out first.
  scroll_->setWidget(content);
}

QWidget* SessionsSettingsView::makeGroupRows(const WorkspaceArchiveGroup& group, int64_t now,
                                             QWidget* parent) {
  auto* box = new QWidget(parent);
  box->setObjectName("workspaceGroup");
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 4, 0, 4);
  column->setSpacing(kGroupSpacing);
  auto* header = new QHBoxLayout;
  auto* name = plainLabel(QString::fromStdString(group.displayName), kCalloutPixelSize,
                          QFont::DemiBold, box);
  name->setObjectName("groupName");
  auto* count =
      secondaryLabel(QStringLiteral("(%1)").arg(group.sessions.size()), kCaptionPixelSize, box);
  count->setObjectName("groupCount");
  header->addWidget(name);
  header->addWidget(count);
  header->addStretch(1);
  header->setContentsMargins(0, 0, 0, 2);
  column->addLayout(header);
  for (const auto& session : group.sessions) column->addWidget(makeRow(session, now, box));
  return box;
}

QWidget* SessionsSettingsView::makeRow(const runtime::SessionInfo& session, int64_t now,
                                       QWidget* parent) {
  auto* row = new QWidget(parent);
  row->setObjectName("archivedRow");
  row->setProperty("sessionId", QString::fromStdString(session.sessionId));
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 4, 0, 4);
  line->setSpacing(kRowSpacing);
  auto* text = new QVBoxLayout;
  text->setSpacing(2);
  // The same shortened form serves the row and the delete question, so the question names the
  // session as the row shows it.
  const auto title = ShownTitle::of(session.displayTitle());
  auto* titleLabel =
      plainLabel(QString::fromStdString(title), kRowTitlePixelSize, QFont::Medium, row);
  titleLabel->setObjectName("rowTitle");
  text->addWidget(titleLabel);
  const auto metadata = archivedMetadataLine(session, now);
  // With nothing to say the label is left out altogether, so the row has no blank second line.
  if (!metadata.empty()) {
    auto* metadataLabel = secondaryLabel(QString::fromStdString(metadata), kCaptionPixelSize, row);
    metadataLabel->setObjectName("rowMetadata");
    text->addWidget(metadataLabel);
  }
  line->addLayout(text, 1);
  auto* unarchive = smallButton(QStringLiteral("Unarchive"), row);
  // The id is copied into the handler because `session` belongs to data local to render(), which
  // is gone by the time of a click.
  connect(unarchive, &QPushButton::clicked, this,
          [this, id = session.sessionId] { actions_.setSessionArchived(id, false); });
  auto* remove = smallButton(QStringLiteral("Delete"), row);
  makeDestructive(remove);
  connect(remove, &QPushButton::clicked, this,
          [this, id = session.sessionId, title] { confirmDelete(id, title); });
  line->addWidget(unarchive);
  line->addWidget(remove);
  return row;
}

// The id is captured by value: ask() returns before the user answers, and by then the caller's
// strings may no longer exist.
void SessionsSettingsView::confirmDelete(const std::string& sessionId, const std::string& title) {
  ask(QStringLiteral("Delete this session?"),
      QStringLiteral("\"%1\" can't be recovered after delete.").arg(QString::fromStdString(title)),
      QStringLiteral("Delete"), [this, sessionId] { actions_.setSessionDeleted(sessionId, true); });
}

void SessionsSettingsView::confirmDeleteAll() {
  // This number only words the question. The list is read again on confirming, so sessions
  // archived or restored in between are taken into account.
  const auto count =
      static_cast<int64_t>(archivedSessions(services_.store->sessions().value()).size());
  ask(QStringLiteral("Delete all archived sessions?"),
      plural(count, "archived session") + QStringLiteral(" can't be recovered after delete."),
      QStringLiteral("Delete All"), [this] {
        // The sessions archived at the moment of confirming, in the store's order.
        for (const auto& session : archivedSessions(services_.store->sessions().value())) {
          actions_.setSessionDeleted(session.sessionId, true);
        }
      });
}

void SessionsSettingsView::ask(const QString& question, const QString& detail,
                               const QString& confirmText, std::function<void()> onConfirm) {
  // One question at a time. Closing the earlier one does not count as a click on its destructive
  // button, so its action does not run.
  if (confirmation_) confirmation_->close();
  confirmation_ = new QMessageBox(this);
  confirmation_->setAttribute(Qt::WA_DeleteOnClose);
  confirmation_->setIcon(QMessageBox::Warning);
  confirmation_->setText(question);
  confirmation_->setInformativeText(detail);
  // The detail quotes a session's title, which is data and never markup.
  confirmation_->setTextFormat(Qt::PlainText);
  // The informative text has a label of its own, created by setInformativeText(), so this loop
  // must come after that call to reach it.
  for (auto* label : confirmation_->findChildren<QLabel*>()) label->setTextFormat(Qt::PlainText);
  auto* confirm = confirmation_->addButton(confirmText, QMessageBox::DestructiveRole);
  // Cancel is the default button, so pressing Return straight away deletes nothing.
  confirmation_->setDefaultButton(confirmation_->addButton(QMessageBox::Cancel));
  connect(confirmation_, &QMessageBox::finished, this,
          [this, confirm, onConfirm = std::move(onConfirm)] {
            // The result code of a box with custom buttons does not say plainly which was chosen,
            // so the clicked button is compared instead. Escape or closing the window leaves a
            // different button and skips the action.
            if (confirmation_ && confirmation_->clickedButton() == confirm) onConfirm();
          });
  // Returns at once without waiting for an answer, which is why the action is passed in as a
  // callback.
  confirmation_->open();
}

}  // namespace brivel::app
