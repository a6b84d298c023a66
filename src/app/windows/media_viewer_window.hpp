#pragma once

#include <QWidget>
#include <memory>
#include <optional>

#include "chat/model/chat_media.hpp"

class QLabel;

namespace brivel::chat {
struct MediaPixels;
}  // namespace brivel::chat

namespace brivel::app {

/// A window of its own that shows one image opened from the transcript: as large as the window
/// allows and never larger than its pixels, centred on the window's background, above a line
/// that gives its size and type. The main window makes one when the first image is opened and
/// shows every later one in it; it closes with the main window. Escape closes it. Main thread
/// only.
class MediaViewerWindow : public QWidget {
 public:
  explicit MediaViewerWindow(QWidget* parent = nullptr);
  ~MediaViewerWindow() override;

  /// Shows `media`, decoded from its bytes at most at the screen's size. A medium that is no
  /// image, holds no bytes yet or does not decode shows "Preview unavailable". A hidden window
  /// takes the size that fits the image.
  void setMedia(const chat::ChatMedia& media);
  [[nodiscard]] const std::optional<chat::ChatMedia>& media() const noexcept { return media_; }

  /// The decoded image's size in pixels; empty without one.
  [[nodiscard]] QSize imagePixelSize() const;
  /// Where the image is drawn, in this window's coordinates; empty without one.
  [[nodiscard]] QRectF imageFrame() const;
  [[nodiscard]] QLabel* infoLabel() const noexcept { return info_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void applyColors();
  /// The room the image may take: the window less its margins and the info line.
  [[nodiscard]] QRectF imageArea() const;
  /// The image's natural size in this window's coordinates: one image pixel per device pixel.
  [[nodiscard]] QSizeF naturalImageSize() const;

  std::optional<chat::ChatMedia> media_;
  std::shared_ptr<const chat::MediaPixels> pixels_;
  QLabel* info_;
};

}  // namespace brivel::app
