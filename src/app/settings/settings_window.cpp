#include "app/settings/settings_window.hpp"

#include <QAction>
#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QVBoxLayout>

#include "app/platform/app_icon.hpp"
#include "app/platform/tokens.hpp"
#include "app/platform/window_shortcut.hpp"
#include "app/settings/providers_settings_view.hpp"
#include "app/settings/settings_style.hpp"
#include "app/settings/settings_tab_delegate.hpp"
#include "app/windows/label_style.hpp"

namespace brivel::app {
namespace {

constexpr int kSidebarWidth = 200;
constexpr int kSidebarRowHeight = 32;

}  // namespace

SettingsWindow::SettingsWindow(Context context, QWidget* parent)
    : QMainWindow(parent), context_(std::move(context)), selection_(*context_.routing) {
  setWindowTitle(QStringLiteral("Brivel Settings"));
  setWindowIcon(appIcon());
  resize(defaultSize());
  // Small enough for a small screen, large enough that each tab shows its texts whole.
  setMinimumSize(smallestSize());
  auto* content = new QWidget(this);
  setCentralWidget(content);
  auto* split = new QHBoxLayout(content);
  split->setContentsMargins(0, 0, 0, 0);
  split->setSpacing(0);

  sidebar_ = new QListWidget(content);
  sidebar_->setObjectName("settingsSidebar");
  sidebar_->setFixedWidth(kSidebarWidth);
  sidebar_->setFrameShape(QFrame::NoFrame);
  sidebar_->setSelectionMode(QAbstractItemView::SingleSelection);
  sidebar_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  sidebar_->setItemDelegate(new SettingsTabDelegate(sidebar_));
  for (const auto tab : allSettingsTabs) {
    auto* item = new QListWidgetItem(toQString(title(tab)), sidebar_);
    item->setData(Qt::UserRole, toQString(toString(tab)));
    item->setSizeHint(QSize(0, kSidebarRowHeight));
  }
  connect(sidebar_, &QListWidget::currentRowChanged, this, [this](int row) {
    if (row >= 0 && row < static_cast<int>(allSettingsTabs.size())) {
      selection_.select(allSettingsTabs[static_cast<std::size_t>(row)]);
    }
  });
  split->addWidget(sidebar_);

  auto* detail = new QWidget(content);
  auto* column = new QVBoxLayout(detail);
  column->setContentsMargins(0, 16, 0, 0);
  column->setSpacing(2);
  title_ = plainLabel({}, 17, QFont::DemiBold, detail);
  title_->setObjectName("settingsTitle");
  title_->setContentsMargins(20, 0, 20, 0);
  subtitle_ = plainLabel({}, kCalloutPixelSize, QFont::Normal, detail);
  subtitle_->setObjectName("settingsSubtitle");
  subtitle_->setContentsMargins(20, 0, 20, 0);
  column->addWidget(title_);
  column->addWidget(subtitle_);
  pageHolder_ = new QVBoxLayout;
  column->addLayout(pageHolder_, 1);
  split->addWidget(detail, 1);

  applyColours();
  selectionToken_ = selection_.selection().subscribe([this](SettingsTab tab) { showTab(tab); });
  showTab(selectedTab());
  addShortcuts();
}

void SettingsWindow::applyColours() {
  // The tabs draw their own selection and focus ring: "outline: none" keeps the style's focus
  // frame from drawing a second outline over them.
  sidebar_->setStyleSheet(QStringLiteral("QListWidget { padding: 10px 8px; outline: none; }"));
  setTextColor(subtitle_, Tokens::Transcript::secondaryText(palette()));
}

void SettingsWindow::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() != QEvent::PaletteChange) return;
  applyColours();
  // Later, once the change has reached every widget of the window: a page made now would be
  // put into a column still holding the old palette.
  QMetaObject::invokeMethod(this, [this] { remakePage(); }, Qt::QueuedConnection);
}

void SettingsWindow::remakePage() {
  if (page_ == nullptr) return;
  // The sheet belongs to the page and holds what the user typed: it is not closed under them.
  for (auto* sheet : page_->findChildren<QDialog*>()) {
    if (!sheet->isVisible()) continue;
    // Later, not inside the sheet's own signal: the new page deletes the old one and its sheet.
    connect(sheet, &QDialog::finished, this, [this] { showTab(selectedTab()); },
            Qt::QueuedConnection);
    return;
  }
  showTab(selectedTab());
}

SettingsWindow::~SettingsWindow() { selection_.selection().unsubscribe(selectionToken_); }

void SettingsWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  selection_.appear();
}

void SettingsWindow::addShortcuts() {
  if (context_.newWindow) {
    // With the main windows closed, Settings is the app's only window: New Window must be
    // reachable here, under the same menu and key as in a main window.
    auto* file = menuBar()->addMenu(QStringLiteral("&File"));
    newWindow_ = file->addAction(QStringLiteral("New Window"));
    newWindow_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N));
    connect(newWindow_, &QAction::triggered, this, [this] { context_.newWindow(); });
  }
  // An open sheet is a dialog of its own, so Escape there closes the sheet, not the window.
  addWindowShortcut(*this, QKeySequence(Qt::Key_Escape), [this] { close(); });
  addWindowShortcut(*this, QKeySequence(Qt::CTRL | Qt::Key_W), [this] { close(); });
}

void SettingsWindow::showTab(SettingsTab tab) {
  const auto row = static_cast<int>(tab);
  if (sidebar_->currentRow() != row) sidebar_->setCurrentRow(row);
  title_->setText(toQString(title(tab)));
  subtitle_->setText(toQString(subtitle(tab)));
  if (page_ != nullptr) {
    pageHolder_->removeWidget(page_);
    page_->hide();
    page_->deleteLater();
  }
  page_ = makePage(tab);
  page_->setObjectName(toQString(toString(tab)) + "Page");
  pageHolder_->addWidget(page_);
  page_->show();
}

QWidget* SettingsWindow::makePage(SettingsTab tab) {
  switch (tab) {
    case SettingsTab::general:
      return new GeneralSettingsView(context_.home, context_.versionInfo, this);
    case SettingsTab::account:
      if (context_.account.currentUser == nullptr) return new QWidget(this);
      return new AccountSettingsView(context_.account, this);
    case SettingsTab::providers:
      return new ProvidersSettingsView(context_.services, this);
    case SettingsTab::sessions:
      if (!context_.sessions.store) return new QWidget(this);
      return new SessionsSettingsView(context_.sessions, this);
  }
  return new QWidget(this);
}

}  // namespace brivel::app
