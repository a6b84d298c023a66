#pragma once

#include <QRectF>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "chat/cards/tool_content.hpp"
#include "chat/rows/chat_row_snapshot.hpp"
#include "chat/view/chat_colors.hpp"
#include "chat/view/chat_row_action.hpp"
#include "chat/view/text_layout_painter.hpp"
#include "chat/view/visible_line_cache.hpp"

class QMenu;

namespace brivel::chat {

/// Shows one tool card: a header of verb, target and status; a body of clamped output beside a
/// thin rail, or an edit diff; and, below a cut body, the links "Show full output" and
/// "Collapse". Everything is measured beforehand on the render engine's thread: the view places
/// the layouts in the content column, colours them for the palette it paints in and turns clicks
/// into row actions. A click on the header expands or collapses the card, one on the
/// full-output link opens the artifact; the context menu copies the whole output. The list view
/// pools these for the tool rows on screen. GUI thread only.
class ToolItemView : public QWidget {
 public:
  explicit ToolItemView(QWidget* parent = nullptr);
  ~ToolItemView() override;

  /// Shows `row`, whose content must be a tool card.
  void bind(ChatRowSnapshotPtr row);
  [[nodiscard]] const ChatRowSnapshotPtr& row() const { return row_; }
  [[nodiscard]] const ToolContent* content() const;

  /// What a click at `point` asks for: the full-output link opens the artifact, the collapse
  /// link and the header band (across the content column) toggle the card; elsewhere nothing.
  [[nodiscard]] std::optional<ChatRowAction> hit(QPointF point) const;
  /// The card's context menu, or none when it has no output to copy.
  [[nodiscard]] std::unique_ptr<QMenu> makeContextMenu();
  void copyOutput();

  /// Where each part is drawn, in the view's coordinates; empty for a part the card lacks.
  [[nodiscard]] QRectF headerHitRect() const;
  [[nodiscard]] QRectF fullOutputHitRect() const;
  [[nodiscard]] QRectF collapseHitRect() const;
  [[nodiscard]] QRectF bodyRect() const;
  [[nodiscard]] QRectF railRect() const;
  [[nodiscard]] QRectF fullOutputRect() const;
  [[nodiscard]] QRectF collapseRect() const;
  /// The bottom of the lowest part drawn: the header, the body or the links.
  [[nodiscard]] double drawnHeight() const;

  std::function<void(const ChatRowAction&)> onAction;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  [[nodiscard]] double columnLeft() const;
  [[nodiscard]] double bodyLeft() const;
  [[nodiscard]] bool showsLinks() const;
  void paintHeader(QPainter& painter, Appearance appearance);
  void paintBody(QPainter& painter, Appearance appearance, const QRectF& clip);
  void paintLinks(QPainter& painter, Appearance appearance);

  ChatRowSnapshotPtr row_;
  TextLayoutPainter textPainter_;
  // The diff rows of the last paint, cut and shaped.
  VisibleLineCache diffLines_;
};

}  // namespace brivel::chat
