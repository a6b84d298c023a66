#pragma once

#include <QAbstractListModel>
#include <vector>

#include "app/core/sidebar_row.hpp"

namespace brivel::app {

/// The sidebar's rows as a flat list model for its list view; every row is drawn by the
/// sidebar's row delegate, which reads the row itself through row(). Main thread only.
class SidebarListModel : public QAbstractListModel {
 public:
  using QAbstractListModel::QAbstractListModel;

  /// Replaces every row.
  void setRows(std::vector<SidebarRow> rows);
  [[nodiscard]] const std::vector<SidebarRow>& rows() const noexcept { return rows_; }
  [[nodiscard]] const SidebarRow& row(int index) const {
    return rows_.at(static_cast<std::size_t>(index));
  }

  [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
  /// The shown text for DisplayRole, and the folder's path (plain, escaped) as a header's
  /// tooltip.
  [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
  [[nodiscard]] Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  std::vector<SidebarRow> rows_;
};

}  // namespace brivel::app
