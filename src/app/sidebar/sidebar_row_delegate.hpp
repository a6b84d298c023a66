#pragma once

#include <QStyledItemDelegate>
#include <cstdint>
#include <functional>

namespace brivel::app {

class SidebarListModel;

/// Draws the sidebar's rows: workspace headers (chevron, house mark, name, and the
/// new-session button under the pointer), session rows (pin mark, title, running dot, age),
/// paging controls, search results and the placeholders. Every text is drawn as plain text.
/// Main thread only.
class SidebarRowDelegate : public QStyledItemDelegate {
 public:
  /// `model` is borrowed: the sidebar view owns both. `now` gives milliseconds since the epoch.
  SidebarRowDelegate(const SidebarListModel& model, std::function<int64_t()> now,
                     QObject* parent);

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option,
                               const QModelIndex& index) const override;
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;

  /// Where a header row of `rowRect` draws its new-session button.
  [[nodiscard]] static QRect newSessionButtonRect(const QRect& rowRect);

 private:
  void paintHeader(QPainter& painter, const QStyleOptionViewItem& option, int row) const;
  void paintSession(QPainter& painter, const QStyleOptionViewItem& option, int row) const;
  void paintResult(QPainter& painter, const QStyleOptionViewItem& option, int row) const;
  void paintPlaceholder(QPainter& painter, const QStyleOptionViewItem& option, int row) const;

  const SidebarListModel& model_;
  std::function<int64_t()> now_;
};

}  // namespace brivel::app
