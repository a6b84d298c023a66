#pragma once

#include <QAbstractButton>
#include <QRect>

class QGraphicsOpacityEffect;
class QPropertyAnimation;

namespace brivel::chat {

/// The round button that floats over the transcript while the reader is away from the newest
/// output. Fades in and out; the list view decides when it shows and what its click does.
/// GUI thread only.
class ScrollToBottomButton : public QAbstractButton {
 public:
  static constexpr int side = 36;

  explicit ScrollToBottomButton(QWidget* parent = nullptr);

  /// Centred near the bottom of a viewport `width` by `height`, never above 16 from its top.
  [[nodiscard]] static QRect frameIn(int width, int height);

  /// Fades to shown or hidden; a fade that is reversed midway starts from where it stands. The
  /// button stays a hidden widget while faded out, so it takes no clicks.
  void setShown(bool shown, bool animated);
  [[nodiscard]] bool isShown() const noexcept { return shown_; }
  [[nodiscard]] double opacity() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool shown_ = false;
  QGraphicsOpacityEffect* effect_;
  QPropertyAnimation* fade_;
};

}  // namespace brivel::chat
