/*
 * Lays out a scrolling page with a title, a line of help and one row per workspace, above a
 * lasting row for opening a folder. setWorkspaces() rebuilds the workspace rows, while
 * setResolvedCwd() only updates the marks on those that exist; the path is stored between them, so
 * they may be called in either order. A pick is passed to the owner's callback, and this view
 * marks the row only once the owner calls setResolvedCwd().
 */
#include "app/windows/welcome_view.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/platform/tokens.hpp"
#include "app/windows/label_style.hpp"
#include "app/windows/workspace_picker_row.hpp"

namespace brivel::app {

namespace {

constexpr int kMaxColumnWidth = 620;

}  // namespace

WelcomeView::WelcomeView(DisplayName displayName, std::string defaultWorkspacePath, QWidget* parent)
    : QScrollArea(parent),
      displayName_(std::move(displayName)),
      defaultWorkspacePath_(std::move(defaultWorkspacePath)) {
  setFrameShape(QFrame::NoFrame);
  setWidgetResizable(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The rows are the Tab stops; the page itself would be one without a mark.
  setFocusPolicy(Qt::NoFocus);
  viewport()->setAutoFillBackground(false);

  auto* page = new QWidget();
  page->setAutoFillBackground(false);
  auto* centring = new QHBoxLayout(page);
  centring->setContentsMargins(0, 0, 0, 0);
  column_ = new QWidget(page);
  // The extra 64 is the left and right margin of 32 each set on the sections below, so the content
  // itself gets up to 620.
  column_->setMaximumWidth(kMaxColumnWidth + 64);
  // The column takes the width up to its maximum; what is left splits evenly around it.
  centring->addStretch(1);
  centring->addWidget(column_, 1000);
  centring->addStretch(1);

  auto* sections = new QVBoxLayout(column_);
  sections->setContentsMargins(32, 48, 32, 24);
  sections->setSpacing(18);

  auto* header = new QVBoxLayout();
  header->setSpacing(6);
  title_ = plainTextLabel(QStringLiteral("Brivel"), 26, QFont::DemiBold, column_);
  subtitle_ = plainTextLabel(tr("Pick a workspace to start a new session."), 13, QFont::Normal,
                             column_);
  subtitle_->setWordWrap(true);
  header->addWidget(title_);
  header->addWidget(subtitle_);
  sections->addLayout(header);

  list_ = new QVBoxLayout();
  list_->setSpacing(4);
  heading_ = plainTextLabel(tr("WORKSPACES"), 10, QFont::DemiBold, column_);
  heading_->setContentsMargins(4, 0, 4, 0);
  list_->addWidget(heading_);
  openFolderRow_ = new WorkspacePickerRow(column_);
  openFolderRow_->setOnSelect([this] {
    // The callback is looked up at the time of the pick, so it may be set or replaced after the
    // row is made; until then a pick does nothing.
    if (onOpenFolder_) onOpenFolder_();
  });
  list_->addWidget(openFolderRow_);
  sections->addLayout(list_);
  sections->addStretch(1);

  // The scroll area takes ownership of the page, which was made without a parent, and the column
  // goes with it.
  setWidget(page);
  applyColors();
}

void WelcomeView::setWorkspaces(const std::vector<std::string>& workspaces) {
  for (auto* row : rows_) {
    list_->removeWidget(row);
    // Deleted at once, so pointers taken from rows() earlier are no longer valid after this call.
    delete row;
  }
  rows_.clear();
  int position = 1;  // after the heading
  for (const auto& cwd : workspaces) {
    auto* row = new WorkspacePickerRow(cwd, displayName_(cwd), cwd == defaultWorkspacePath_, column_);
    // Restores the mark on the new row from the stored path; with no path stored, no row compares
    // equal.
    row->setSelected(resolvedCwd_ == cwd);
    // The path is captured by value, because the caller's list may be gone when the row is picked.
    row->setOnSelect([this, cwd] {
      if (onSelect_) onSelect_(cwd);
    });
    // Inserting by position keeps the folder row last: with two workspaces the heading is at 0,
    // the rows at 1 and 2, and "Open folder…" at 3.
    list_->insertWidget(position++, row);
    rows_.push_back(row);
  }
  // Tab follows the rows as shown, "Open folder…" last, though that row was made first.
  QWidget* previous = nullptr;
  for (auto* row : rows_) {
    if (previous != nullptr) setTabOrder(previous, row);
    previous = row;
  }
  if (previous != nullptr) setTabOrder(previous, openFolderRow_);
}

void WelcomeView::setResolvedCwd(const std::optional<std::string>& resolvedCwd) {
  resolvedCwd_ = resolvedCwd;
  for (auto* row : rows_) row->setSelected(resolvedCwd_ == row->cwd());
}

void WelcomeView::applyColors() {
  const auto& colors = palette();
  // Naming the Active group keeps the title's colour the same while the window is inactive.
  setTextColor(title_, colors.color(QPalette::Active, QPalette::WindowText));
  setTextColor(subtitle_, Tokens::Transcript::secondaryText(colors));
  setTextColor(heading_, Tokens::Transcript::tertiaryText(colors));
}

void WelcomeView::changeEvent(QEvent* event) {
  QScrollArea::changeEvent(event);
  if (event->type() == QEvent::PaletteChange) applyColors();
}

}  // namespace brivel::app
