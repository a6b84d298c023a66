/*
 * Keeps the sidebar's rows in one vector that is replaced whole, and answers the view's queries
 * from it.
 */
#include "app/sidebar/sidebar_list_model.hpp"

#include <QString>

#include "app/platform/plain_text_tool_tip.hpp"

namespace brivel::app {

void SidebarListModel::setRows(std::vector<SidebarRow> rows) {
  // The reset drops every index a view holds, its current one included, so
  // SidebarView::handleListKey() has to put the keyboard's row back.
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

int SidebarListModel::rowCount(const QModelIndex& parent) const {
  // A valid parent is itself a row, and rows have no children.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant SidebarListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const auto& item = row(index.row());
  if (role == Qt::DisplayRole) return QString::fromStdString(item.text);
  if (role == Qt::ToolTipRole && item.kind == SidebarRow::Kind::workspaceHeader) {
    return plainTextToolTip(QString::fromStdString(item.cwd));
  }
  return {};
}

Qt::ItemFlags SidebarListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled;
}

}  // namespace brivel::app
