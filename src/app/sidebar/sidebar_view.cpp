/*
 * Lays out the sidebar's column and turns clicks, keys, menu choices and store changes into
 * navigation, saved preferences or session actions. What the list shows comes from refresh(),
 * which gathers the prepared sessions, the workspaces, the preferences, the page counts and the
 * query, builds all rows anew and resets the model. A row number or index taken before a refresh
 * may name another row afterwards, so handlers copy what they need first. The mouse, the list's
 * keys and Return in the search field all end in activateRow(). Dialogs go through showDialog(),
 * which replaces an open one.
 */
#include "app/sidebar/sidebar_view.hpp"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>

#include "app/core/app_logger.hpp"
#include "app/core/shown_title.hpp"
#include "app/sidebar/long_text_field.hpp"
#include "app/core/sidebar_dialog_texts.hpp"
#include "app/core/sidebar_search.hpp"
#include "app/core/sidebar_session_section_layout.hpp"
#include "app/core/workspace_display_name.hpp"
#include "app/platform/keyboard_focus.hpp"
#include "app/platform/placeholder_colour.hpp"
#include "app/platform/tokens.hpp"
#include "app/platform/window_shortcut.hpp"
#include "app/sidebar/account_footer.hpp"
#include "app/sidebar/new_session_row.hpp"
#include "app/sidebar/sidebar_dialog.hpp"
#include "app/sidebar/sidebar_list_model.hpp"
#include "app/sidebar/sidebar_row_delegate.hpp"
#include "app_runtime/sessions/session_store.hpp"
#include "app_runtime/support/preferences.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::app {

namespace {

using Kind = SidebarRow::Kind;

/// Whether `widget` is a field the user types in, whose own keys come before the window's.
bool isTextField(const QWidget* widget) {
  // A null widget fails all three casts and counts as no field; deleteActiveSessionByKey() relies
  // on this when nothing has the focus. Read-only fields do not count either.
  if (const auto* line = qobject_cast<const QLineEdit*>(widget)) return !line->isReadOnly();
  if (const auto* text = qobject_cast<const QTextEdit*>(widget)) return !text->isReadOnly();
  if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget)) return !plain->isReadOnly();
  return false;
}

// This key and the ones from expandedKey() are saved with the preferences, so changing their
// spelling leaves values already stored unread.
constexpr std::string_view kNextSessionFolderKey = "welcome.lastActiveWorkspace";
constexpr auto kAgeRefresh = std::chrono::seconds(60);

// The folder is part of the key: "/work/api" gives "sidebar.workspace./work/api.expanded".
std::string expandedKey(const std::string& cwd) { return "sidebar.workspace." + cwd + ".expanded"; }

// Subscribes and queues the matching unsubscription. The observable is captured by reference, so
// it must still exist when the unsubscribers run. The new value is not passed on: handlers read
// the store again.
template <class T>
void observeStore(const runtime::Observable<T>& observable, std::function<void()> onChange,
             std::vector<std::function<void()>>& unsubscribers) {
  const auto token = observable.subscribe([onChange](const T&) { onChange(); });
  unsubscribers.push_back([&observable, token] { observable.unsubscribe(token); });
}

// The sidebar is the context: should it go while its menu is open, the items do nothing.
QAction* addMenuItem(QMenu& menu, const QString& text, const QObject* sidebar,
                     std::function<void()> action) {
  auto* item = menu.addAction(text);
  QObject::connect(item, &QAction::triggered, sidebar, [action = std::move(action)] { action(); });
  return item;
}

}  // namespace

// The store is used unchecked and must be set, while the preferences may be null. actions_ is
// initialised from services_, so services_ has to be declared before it. The widgets and the model
// are created before the store is observed, because refresh() uses them.
SidebarView::SidebarView(SidebarServices services, QWidget* parent)
    : QWidget(parent),
      services_(std::move(services)),
      actions_(services_.store, services_.destination, services_.navigate) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 8, 0, 0);
  column->setSpacing(0);

  newSession_ = new NewSessionRow(this);
  connect(newSession_, &NewSessionRow::clicked, this,
          [this] { actions_.navigate(AppDestination::welcome()); });
  column->addWidget(newSession_);
  column->addSpacing(14);

  search_ = new LongTextField({}, this);
  search_->setPlaceholderText(tr("Search sessions"));
  search_->setAccessibleName(tr("Search sessions"));
  search_->setClearButtonEnabled(true);
  followPlaceholderColour(*search_, palette());
  auto* searchRow = new QVBoxLayout();
  searchRow->setContentsMargins(10, 0, 10, 6);
  searchRow->addWidget(search_);
  column->addLayout(searchRow);
  // Not on textChanged: a pasted query longer than the field shows is whole only once the field
  // has taken in its hidden rest.
  search_->setOnWholeTextChanged([this] { refresh(); });

  model_ = new SidebarListModel(this);
  list_ = new QListView(this);
  list_->setModel(model_);
  // Going through now() gives the delegate a callable clock even when services_.now is empty.
  delegate_ = new SidebarRowDelegate(*model_, [this] { return now(); }, list_);
  list_->setItemDelegate(delegate_);
  list_->setFrameShape(QFrame::NoFrame);
  // The highlight follows the row's isActive, not a selection of the view; the list's current
  // index serves only as the keyboard's position.
  list_->setSelectionMode(QAbstractItemView::NoSelection);
  // A stop of the Tab chain: the arrows walk the rows that act, Return opens one.
  list_->setFocusPolicy(Qt::StrongFocus);
  list_->setAccessibleName(tr("Sessions"));
  // The list is watched for keys and focus. Mouse events of a scroll area arrive at its viewport,
  // which therefore gets a filter of its own below.
  list_->installEventFilter(this);
  search_->installEventFilter(this);
  list_->setMouseTracking(true);
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Hover events on the viewport are what let the view mark the row under the pointer, the state
  // the delegate reads for its fills and the header's button.
  list_->viewport()->setAttribute(Qt::WA_Hover);
  // Left unfilled so that the panel painted in paintEvent() shows through behind the rows.
  list_->viewport()->setAutoFillBackground(false);
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  list_->viewport()->installEventFilter(this);
  connect(list_, &QListView::customContextMenuRequested, this, [this](const QPoint& position) {
    const auto index = list_->indexAt(position);
    if (!index.isValid()) return;
    auto menu = contextMenu(index.row());
    if (!menu) return;
    // popup() returns at once, so the menu has to outlive this handler: the unique_ptr lets go and
    // the menu deletes itself when it closes.
    auto* shown = menu.release();
    shown->setAttribute(Qt::WA_DeleteOnClose);
    shown->popup(list_->viewport()->mapToGlobal(position));
  });
  column->addWidget(list_, 1);

  // Room for the line above the footer, painted with the panel: a frame's line takes the
  // text colour, glaring in a dark palette.
  column->addSpacing(1);
  footer_ = new AccountFooter(services_.openSettings, services_.signIn, this);
  column->addWidget(footer_);

  // One clock for every row: a tick repaints the visible rows, whose ages are read at paint.
  ticker_ = new QTimer(this);
  ticker_->setInterval(kAgeRefresh);
  connect(ticker_, &QTimer::timeout, list_->viewport(), [this] { list_->viewport()->update(); });
  ticker_->start();

  // refresh() reads the prepared copy in sessions_, so that copy is renewed first. Workspaces are
  // read straight from the store, and their handler needs no such step.
  observeStore(
      services_.store->sessions(),
      [this] {
        prepareSessions();
        refresh();
      },
      unsubscribers_);
  observeStore(services_.store->workspaces(), [this] { refresh(); }, unsubscribers_);
  // The first fill, in the same order as in the handler above.
  prepareSessions();
  refresh();
}

SidebarView::~SidebarView() {
  // The store is shared and may outlive this view, and its callbacks capture `this`; they must be
  // gone before the members are.
  for (const auto& unsubscribe : unsubscribers_) unsubscribe();
}

int64_t SidebarView::now() const {
  if (services_.now) return services_.now();
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::optional<std::string> SidebarView::preference(const std::string& key) const {
  // Without preferences every key reads as unset: sections are expanded and no name is a custom
  // one.
  if (!services_.preferences) return std::nullopt;
  return services_.preferences->string(key);
}

void SidebarView::setPreference(const std::string& key, const std::string& value) {
  if (!services_.preferences) return;
  // Callers run inside Qt's event handling, which an exception must not cross. They also carry on
  // after a failed write, so a navigation that follows still happens.
  try {
    services_.preferences->setString(key, value);
  } catch (const std::exception& failure) {
    AppLogger::error("SidebarView", std::string("preference not saved: ") + failure.what());
  }
}

std::string SidebarView::workspaceName(const std::string& cwd) const {
  return WorkspaceDisplayName::resolve(cwd, preference(WorkspaceDisplayName::preferenceKey(cwd)),
                                       services_.defaultWorkspacePath);
}

bool SidebarView::isExpanded(const std::string& cwd) const {
  // Only the exact text "false" folds a section. An unset key or any other value leaves it open,
  // so a folder seen for the first time starts expanded.
  return preference(expandedKey(cwd)) != "false";
}

void SidebarView::prepareSessions() {
  // Has to run before refresh() when the store's sessions change. Typing, paging and folding call
  // refresh() alone and reuse the last result.
  sessions_ = SidebarSession::prepare(services_.store->sessions().value(), sessions_);
}

void SidebarView::refresh() {
  // A query is read as far as a search reads a title: past that no title could match it.
  const auto whole = search_->wholeText().toStdString();
  auto query = whole.substr(0, ShownTitle::shownLength(whole, ShownTitle::kMaxSearchedCharacters));
  const bool isSearching = SidebarSearch::isSearching(query);
  // The sections start again at one page once the search gives the workspace list back.
  if (isSearching != wasSearching_) requestedVisibleCount_.clear();
  // Stored only after the comparison above, which thus sees entering and leaving a search but not
  // further typing within one. handleSearchKey() reads it to tell whether the rows are results.
  wasSearching_ = isSearching;
  SidebarRow::Input input;
  input.sessions = sessions_;
  input.workspaces = services_.store->workspaces().value();
  input.defaultWorkspacePath = services_.defaultWorkspacePath;
  input.activeSessionId = actions_.destination().activeSessionId();
  input.query = std::move(query);
  input.workspaceName = [this](const std::string& cwd) { return workspaceName(cwd); };
  input.isExpanded = [this](const std::string& cwd) { return isExpanded(cwd); };
  input.requestedVisibleCount = [this](const std::string& cwd) {
    // Looked up with find() so that reading adds no entry; a folder without one shows a single
    // page.
    const auto found = requestedVisibleCount_.find(cwd);
    return found == requestedVisibleCount_.end() ? sidebarSessionPageSize : found->second;
  };
  // The model reset also clears the list's current index.
  model_->setRows(SidebarRow::build(input));
  // The shortcuts depend on the same destination and sessions as the rows, so they are brought up
  // to date together.
  refreshShortcuts();
}

// `position` is measured from the row's own top left corner, as eventFilter() translates it.
void SidebarView::activateRow(int row, QPoint position) {
  if (row < 0 || row >= model_->rowCount()) return;
  // A copy, because refresh() replaces the rows and a navigation can lead to one.
  const auto item = model_->row(row);
  switch (item.kind) {
    case Kind::workspaceHeader: {
      // Placed at the origin to match `position`; visualRect() supplies only the height. With a
      // viewport 240 wide, the button is hit from x 206 to 227.
      const QRect rowRect(QPoint(0, 0), QSize(list_->viewport()->width(),
                                              list_->visualRect(model_->index(row)).height()));
      if (SidebarRowDelegate::newSessionButtonRect(rowRect).contains(position)) {
        startNewSessionInWorkspace(item.cwd);
        return;
      }
      // Writes the opposite of what the row shows, and refresh() reads it back through
      // isExpanded(). Without preferences nothing is kept, so the section stays expanded.
      setPreference(expandedKey(item.cwd), item.isExpanded ? "false" : "true");
      refresh();
      return;
    }
    case Kind::session:
    case Kind::result:
      actions_.navigate(AppDestination::session(item.session->sessionId));
      return;
    case Kind::showMore: {
      // try_emplace() leaves an existing count alone, so the first press goes from one page to two
      // and the next to three.
      auto& requested = requestedVisibleCount_.try_emplace(item.cwd, sidebarSessionPageSize)
                            .first->second;
      requested += sidebarSessionPageSize;
      refresh();
      return;
    }
    case Kind::showLess:
      // Goes straight back to one page, however many were added.
      requestedVisibleCount_[item.cwd] = sidebarSessionPageSize;
      refresh();
      return;
    case Kind::emptyState:
    case Kind::resultsHeader:
    case Kind::noResults:
      return;
  }
}

// Must agree with activateRow(): a kind that acts there but is refused here cannot be reached by
// keyboard. Row -1, the row() of an invalid index, is not actionable.
bool SidebarView::isActionable(int row) const {
  if (row < 0 || row >= model_->rowCount()) return false;
  switch (model_->row(row).kind) {
    case Kind::workspaceHeader:
    case Kind::session:
    case Kind::result:
    case Kind::showMore:
    case Kind::showLess:
      return true;
    case Kind::emptyState:
    case Kind::resultsHeader:
    case Kind::noResults:
      return false;
  }
  return false;
}

// `from` itself is not tested, so -1 with a step of 1 starts at row 0. The walk does not wrap:
// with a results header at 0 and results at 1 and 2, going down from -1 gives 1, and going up from
// 1 gives -1.
int SidebarView::nextActionableRow(int from, int step) const {
  for (int row = from + step; row >= 0 && row < model_->rowCount(); row += step) {
    if (isActionable(row)) return row;
  }
  return -1;
}

void SidebarView::focusRow(int row) {
  // Lets callers pass the result of nextActionableRow() without checking it.
  if (row < 0) return;
  const auto index = model_->index(row);
  // Set before the focus moves. Otherwise the FocusIn branch of eventFilter() could find no usable
  // row and choose a starting one itself.
  list_->setCurrentIndex(index);
  list_->scrollTo(index);
  list_->setFocus(Qt::OtherFocusReason);
  list_->viewport()->update();
}

bool SidebarView::handleListKey(const QKeyEvent& key) {
  // With no current row, Down starts at row 0 and Up finds nothing.
  const int current = list_->currentIndex().isValid() ? list_->currentIndex().row() : -1;
  if (key.key() == Qt::Key_Down || key.key() == Qt::Key_Up) {
    const int next = nextActionableRow(current, key.key() == Qt::Key_Down ? 1 : -1);
    if (next >= 0) focusRow(next);
    // Consumed at either end too, so the list view's own arrow handling does not move onto a row
    // that does nothing.
    return true;
  }
  if (isActivationKey(key) || key.key() == Qt::Key_Space) {
    if (!isActionable(current)) return true;
    activateRow(current);
    // A header folded or a page shown builds the rows again; the keyboard stays where it was.
    if (list_->hasFocus() && !list_->currentIndex().isValid() && isActionable(current)) {
      // Restored by number, not by identity: once more sessions are shown, the same number may
      // belong to another row. If the focus has left the list in the meantime, nothing is
      // restored.
      list_->setCurrentIndex(model_->index(current));
    }
    return true;
  }
  return false;
}

bool SidebarView::handleSearchKey(const QKeyEvent& key) {
  // Down enters the rows below the field; Return opens the first result of a search.
  if (key.key() == Qt::Key_Down) {
    // When no row acts, focusRow() ignores the -1 and the focus stays in the field.
    focusRow(nextActionableRow(-1, 1));
    return true;
  }
  if (isActivationKey(key) && wasSearching_) {
    // Rows that do not act, such as the results header, are passed over. Outside a search Return
    // is left to the field.
    const int first = nextActionableRow(-1, 1);
    if (first >= 0) activateRow(first);
    return true;
  }
  return false;
}

bool SidebarView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == list_ && event->type() == QEvent::KeyPress &&
      handleListKey(*static_cast<QKeyEvent*>(event))) {
    return true;
  }
  if (watched == search_ && event->type() == QEvent::KeyPress &&
      handleSearchKey(*static_cast<QKeyEvent*>(event))) {
    return true;
  }
  // This applies only when the list has no usable position, as on the first visit or after a
  // refresh has cleared it. A focus set through focusRow() already has its row and keeps it.
  if (watched == list_ && event->type() == QEvent::FocusIn && !isActionable(list_->currentIndex().row())) {
    // Tabbing in starts on the window's own session, else on the first row that acts.
    int start = -1;
    for (int row = 0; row < model_->rowCount() && start < 0; ++row) {
      if (model_->row(row).isActive) start = row;
    }
    if (start < 0) start = nextActionableRow(-1, 1);
    if (start >= 0) list_->setCurrentIndex(model_->index(start));
  }
  // The release is acted on but not consumed, so the event goes on to the view. The index is not
  // used again after activateRow(), which may have rebuilt the rows.
  if (watched == list_->viewport() && event->type() == QEvent::MouseButtonRelease) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::LeftButton) {
      const auto position = mouse->position().toPoint();
      const auto index = list_->indexAt(position);
      if (index.isValid()) {
        // Turns viewport coordinates into row coordinates: a click at (210, 100) on a row whose
        // top is at 90 becomes (210, 10), which in a header 240 wide lies on the button.
        activateRow(index.row(), position - list_->visualRect(index).topLeft());
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}

void SidebarView::startNewSessionInWorkspace(const std::string& cwd) {
  // Stored before the move, so the folder is already in place when the welcome destination is
  // shown.
  setPreference(std::string(kNextSessionFolderKey), cwd);
  actions_.navigate(AppDestination::welcome());
}

std::unique_ptr<QMenu> SidebarView::contextMenu(int row) {
  if (row < 0 || row >= model_->rowCount()) return nullptr;
  const auto item = model_->row(row);
  if (item.kind == Kind::session) {
    // The menu stays open while the store may change and the rows be rebuilt, so its items work on
    // copies. Pin and Unpin therefore toggle the state the session had when the menu was opened.
    const auto session = *item.session;
    auto menu = std::make_unique<QMenu>();
    addMenuItem(*menu, tr("Open in New Window"), this, [this, id = session.sessionId] {
      if (services_.openWindow) services_.openWindow(OpenWindowTarget::session(id));
    });
    addMenuItem(*menu, tr("Rename…"), this, [this, session] { renameSession(session); });
    menu->addSeparator();
    addMenuItem(*menu, session.pinned ? tr("Unpin") : tr("Pin"), this, [this, session] {
      actions_.setSessionPinned(session.sessionId, !session.pinned);
    });
    menu->addSeparator();
    addMenuItem(*menu, tr("Archive"), this,
                [this, id = session.sessionId] { actions_.setSessionArchived(id, true); });
    addMenuItem(*menu, tr("Delete"), this,
                [this, id = session.sessionId] { actions_.setSessionDeleted(id, true); });
    return menu;
  }
  // Other kinds of row have no menu, and neither does the default workspace, so this menu cannot
  // rename, archive or remove that one.
  if (item.kind != Kind::workspaceHeader || item.isDefaultWorkspace) return nullptr;
  const auto cwd = item.cwd;
  auto menu = std::make_unique<QMenu>();
  addMenuItem(*menu, tr("Rename Workspace…"), this, [this, cwd] { renameWorkspace(cwd); });
  const auto stored = preference(WorkspaceDisplayName::preferenceKey(cwd));
  // A stored name made only of whitespace counts as none, so no reset is offered for it.
  if (stored && !platform::trimWhitespace(*stored).empty()) {
    addMenuItem(*menu, tr("Reset Name"), this, [this, cwd] {
      setPreference(WorkspaceDisplayName::preferenceKey(cwd), "");
      refresh();
    });
  }
  menu->addSeparator();
  addMenuItem(*menu, tr("Archive Workspace"), this, [this, cwd] { actions_.archiveWorkspace(cwd); });
  menu->addSeparator();
  // Removing asks first, while archiving above runs at once.
  addMenuItem(*menu, tr("Remove Workspace"), this, [this, cwd] { confirmRemoveWorkspace(cwd); });
  return menu;
}

SidebarDialog* SidebarView::openDialog() const {
  // A dialog that has closed but is not yet deleted is hidden, and counts as none.
  return dialog_ && dialog_->isVisible() ? dialog_.data() : nullptr;
}

void SidebarView::showDialog(SidebarDialog* dialog) {
  // The earlier dialog is dismissed before the new one takes its place, so two are not left open
  // together.
  if (dialog_) dialog_->reject();
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog_ = dialog;
  // open() returns at once. The dialog must therefore delete itself on closing, and the callbacks
  // given to it must hold copies, not references to a caller's arguments.
  dialog->open();
}

void SidebarView::renameSession(const runtime::SessionInfo& session) {
  // The field holds the stored title, not the row's shortened one, and a Save that changed
  // nothing writes nothing: the title stays whole.
  const auto stored = QString::fromStdString(session.title.value_or(""));
  showDialog(new SidebarDialog(
      {.title = tr("Rename session"),
       .fieldLabel = tr("Title"),
       .fieldText = stored,
       .confirmText = tr("Save")},
      [this, id = session.sessionId, stored](const QString& text) {
        if (text == stored) return;
        actions_.setSessionTitle(id, text.toStdString());
      },
      this));
}

void SidebarView::renameWorkspace(const std::string& cwd) {
  const auto shown = QString::fromStdString(workspaceName(cwd));
  showDialog(new SidebarDialog(
      {.title = tr("Rename workspace"),
       .message = tr("Sets a local display name for this workspace. The folder path is unchanged."),
       .fieldLabel = tr("Workspace Name"),
       .fieldText = shown,
       .confirmText = tr("Save")},
      [this, cwd, shown](const QString& text) {
        // The field starts with the resolved name, which may come from the folder and not from a
        // stored one. Saving it untouched must not turn it into a stored name.
        if (text == shown) return;
        setPreference(WorkspaceDisplayName::preferenceKey(cwd),
                      WorkspaceDisplayName::storedNameForRename(text.toStdString(), cwd,
                                                                services_.defaultWorkspacePath));
        // Preferences are not observed here as the store is, so the rows are rebuilt by hand.
        refresh();
      },
      this));
}

void SidebarView::confirmRemoveWorkspace(const std::string& cwd) {
  // The message is worked out from the folder's sessions at the moment of opening and does not
  // follow later changes.
  const auto message = SidebarDialogTexts::removeWorkspaceMessage(
      ShownTitle::of(workspaceName(cwd)), services_.store->sessions(cwd));
  showDialog(new SidebarDialog({.title = tr("Remove workspace?"),
                                .message = QString::fromStdString(message),
                                .confirmText = tr("Remove Workspace"),
                                .isDestructive = true},
                               [this, cwd](const QString&) { actions_.removeWorkspace(cwd); },
                               this));
}

std::optional<runtime::SessionInfo> SidebarView::activeRow() const {
  // Searches the store and not the shown rows, since the window's session may sit in a folded
  // section, beyond the shown page or outside the search. The result is empty when the destination
  // has no session, or when its id is not in the store's list.
  const auto id = actions_.destination().activeSessionId();
  if (!id) return std::nullopt;
  for (const auto& row : services_.store->sessions().value()) {
    if (row.sessionId == *id) return row;
  }
  return std::nullopt;
}

void SidebarView::confirmDeleteActiveSession() {
  const auto row = activeRow();
  if (!row) return;
  // The id is captured as the dialog opens, so moving to another session before confirming does
  // not change which one is deleted.
  showDialog(new SidebarDialog(
      {.title = tr("Delete this session?"),
       .message = QString::fromStdString(SidebarDialogTexts::deleteSessionMessage(
                       row->title ? ShownTitle::of(*row->title) : row->displayTitle())),
       .confirmText = tr("Delete"),
       .isDestructive = true},
      [this, id = row->sessionId](const QString&) { actions_.setSessionDeleted(id, true); },
      this));
}

void SidebarView::addShortcuts(QWidget& window) {
  // Kept out of sessionShortcuts_, because starting a new session does not need a current one.
  addWindowShortcut(window, QKeySequence(Qt::CTRL | Qt::Key_N),
                    [this] { actions_.navigate(AppDestination::welcome()); });
  // Each reads the window's session and its row when it runs; without one it is disabled,
  // so the keys go to the focused field as they would without us.
  sessionShortcuts_.emplace_back(
      addWindowShortcut(window, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A), [this] {
        if (const auto row = activeRow()) {
          actions_.setSessionArchived(row->sessionId, !row->archived);
        }
      }));
  sessionShortcuts_.emplace_back(
      addWindowShortcut(window, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P), [this] {
        if (const auto row = activeRow()) actions_.setSessionPinned(row->sessionId, !row->pinned);
      }));
  // Held separately as well as in the list, because deleteActiveSessionByKey() has to switch this
  // one off and on by itself.
  deleteKey_ = addWindowShortcut(window, QKeySequence(Qt::CTRL | Qt::Key_Backspace),
                                 [this] { deleteActiveSessionByKey(); });
  sessionShortcuts_.emplace_back(deleteKey_);
  // The refresh in the constructor ran before these shortcuts existed, so their enabled state is
  // set here for the first time.
  refreshShortcuts();
}

void SidebarView::deleteActiveSessionByKey() {
  auto* field = QApplication::focusWidget();
  if (!isTextField(field)) {
    confirmDeleteActiveSession();
    return;
  }
  // In a text field the key deletes the word before the caret and never the session: the
  // field gets it as if no shortcut held it. A key sent by hand is offered to the shortcuts
  // again, so this one stands aside meanwhile.
  deleteKey_->setEnabled(false);
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Backspace, Qt::ControlModifier);
  // sendEvent() returns only once the field has handled the key, so `press` can live on the stack.
  // Handling it may run other code, hence the second test of deleteKey_ before it is switched on
  // again.
  QCoreApplication::sendEvent(field, &press);
  if (deleteKey_) deleteKey_->setEnabled(true);
}

void SidebarView::refreshShortcuts() {
  // Looked up once for all the shortcuts, since activeRow() walks the session list.
  const bool hasSession = activeRow().has_value();
  for (const auto& shortcut : sessionShortcuts_) {
    if (shortcut) shortcut->setEnabled(hasSession);
  }
}

void SidebarView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // The placeholder's colour was derived from the old palette in the constructor, so it has to be
  // set again.
  if (event->type() == QEvent::PaletteChange) followPlaceholderColour(*search_, palette());
}

void SidebarView::paintEvent(QPaintEvent*) {
  // The panel's fill is a tint over the window's colour, resolved at each paint so that a
  // palette change re-colours it.
  QPainter painter(this);
  // The order matters: the window's colour lies underneath, the tint goes over it, and the divider
  // comes last so that neither fill covers it.
  painter.fillRect(rect(), Tokens::Chrome::windowBackground(palette()));
  painter.fillRect(rect(), Tokens::Chrome::sidebarPanelFill(palette()));
  painter.fillRect(footerDivider(), Tokens::Chrome::divider(palette()));
}

// The line is the one pixel of spacing kept above the footer: with the footer at y 600 it is drawn
// at 599 across the whole width. It follows the footer because it is worked out at each paint.
QRect SidebarView::footerDivider() const { return {0, footer_->y() - 1, width(), 1}; }

}  // namespace brivel::app
