#include "app/sidebar/sidebar_list_model.hpp"

#include <QString>

namespace brivel::app {

void SidebarListModel::setRows(std::vector<SidebarRow> rows) {
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

int SidebarListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant SidebarListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const auto& item = row(index.row());
  if (role == Qt::DisplayRole) return QString::fromStdString(item.text);
  if (role == Qt::ToolTipRole && item.kind == SidebarRow::Kind::workspaceHeader) {
    // A tooltip that looks like markup is drawn as markup: the path goes in escaped, inside
    // a tag, so that it always shows as the characters it holds.
    return QStringLiteral("<p style='white-space:pre'>%1</p>")
        .arg(QString::fromStdString(item.cwd).toHtmlEscaped());
  }
  return {};
}

Qt::ItemFlags SidebarListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled;
}

}  // namespace brivel::app
