#pragma once

#include <QStyledItemDelegate>

namespace brivel::app {

/// Draws the settings window's tabs: the name, on a rounded accent fill for the selected tab,
/// and the focus ring around the current tab while the list holds the focus, inside that fill
/// so the two share one outline. Main thread only.
class SettingsTabDelegate : public QStyledItemDelegate {
 public:
  explicit SettingsTabDelegate(QObject* parent);

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
};

}  // namespace brivel::app
