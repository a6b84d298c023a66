#pragma once

#include <QImage>
#include <QScrollArea>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace brivel::app {

/// One pending attachment as the preview row shows it. A plain value.
struct AttachmentPreviewItem {
  QString id;
  /// Already scaled for the row; a null image shows the empty outlined square.
  QImage thumbnail;
  std::optional<QString> filename;
};

/// The pending attachments as 56-pixel thumbnails in a row that scrolls sideways without a
/// scroll bar, each with a remove button. Hidden, and taking no space, while empty. It never
/// changes the list itself: a remove press is handed to the owner. Main thread only.
class AttachmentPreviewRow : public QScrollArea {
 public:
  static constexpr int kThumbnailSize = 56;

  explicit AttachmentPreviewRow(QWidget* parent = nullptr);

  void setItems(const std::vector<AttachmentPreviewItem>& items);
  void setOnRemove(std::function<void(const QString& id)> onRemove) { onRemove_ = std::move(onRemove); }
  /// The remove buttons' tooltips, in item order.
  [[nodiscard]] QStringList removeTooltips() const;

 private:
  QWidget* strip_;
  std::function<void(const QString&)> onRemove_;
};

/// The remove button's tooltip: "Remove " and the name, "Remove attachment" without one.
[[nodiscard]] QString removeAttachmentTooltip(const std::optional<QString>& filename);

}  // namespace brivel::app
