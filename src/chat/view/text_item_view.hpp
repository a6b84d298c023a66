#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "chat/markdown/text_content.hpp"
#include "chat/markdown/text_selection_range.hpp"
#include "chat/view/chat_colors.hpp"
#include "chat/view/text_layout_painter.hpp"
#include "chat/view/text_row_action.hpp"

class QMenu;
class QMouseEvent;

namespace brivel::chat {

/// Shows one text row: rendered markdown, the user's messages in a tinted bubble, status lines
/// with a coloured rail, and the selection the list view hands it. Paints from the laid-out
/// content it is bound to and lays nothing out itself. The list view owns the transcript's
/// selection and decides on clicks through the mouse callbacks; this view answers its questions
/// about points and ranges. GUI thread only.
class TextItemView : public QWidget {
 public:
  explicit TextItemView(QWidget* parent = nullptr);
  ~TextItemView() override;

  /// Shows `content`; a streaming content takes no selection.
  void bind(const TextContent& content, std::optional<std::string> rowID,
            std::optional<TextSelectionRange> selection);
  void setSelection(std::optional<TextSelectionRange> selection);

  /// Where the text's top-left lies in the view, and its size.
  [[nodiscard]] RectF textRenderFrame() const;
  [[nodiscard]] bool canStartSelection(QPointF point) const;
  [[nodiscard]] std::optional<TextSelectionRange> selectionRange(QPointF from, QPointF to) const;
  /// What a click at `point` means: opening the link under it, when it may be opened.
  [[nodiscard]] std::optional<TextRowAction> hit(QPointF point) const;
  [[nodiscard]] std::optional<std::string> selectedText() const;
  /// Whether the pointer at `point` shows a text cursor: over a line's box, unless the line is a
  /// table's, of a text that no longer streams.
  [[nodiscard]] bool showsTextCursor(QPointF point) const;
  /// The row's context menu, or none while the content streams or before a bind.
  [[nodiscard]] std::unique_ptr<QMenu> makeContextMenu();
  void copySelection();
  void copyMessage();

  /// Each returns true when the list view handled the event.
  std::function<bool(QMouseEvent*)> onMouseDownEvent;
  std::function<bool(QMouseEvent*)> onMouseDraggedEvent;
  std::function<bool(QMouseEvent*)> onMouseUpEvent;
  std::function<void(const TextRowAction&)> onAction;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  [[nodiscard]] PointF layoutPoint(QPointF point) const;
  [[nodiscard]] QColor textColor(Appearance appearance) const;
  void paintBackground(QPainter& painter, Appearance appearance, const RectF& frame) const;
  void paintDecorations(QPainter& painter, Appearance appearance, const RectF& frame,
                        const RectF& clipInLayout);
  void paintTable(QPainter& painter, Appearance appearance, const MarkdownTableLayout& table,
                  QPointF origin);
  void updateCursor(QPointF point);

  std::optional<TextContent> content_;
  std::optional<std::string> rowID_;
  std::optional<TextSelectionRange> selection_;
  TextLayoutPainter textPainter_;
};

}  // namespace brivel::chat
