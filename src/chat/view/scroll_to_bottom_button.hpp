#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QRect>

#include "chat/view/chat_colors.hpp"

class QGraphicsDropShadowEffect;
class QVariantAnimation;

namespace brivel::chat {

/// The round button that floats over the transcript while the reader is away from the newest
/// output: a 36-point circle with a downward chevron and a soft shadow, lighter under the
/// pointer in the dark appearance and lighter still while pressed. Fades in and out; the list
/// view decides when it shows and what its click does. GUI thread only.
class ScrollToBottomButton : public QAbstractButton {
 public:
  static constexpr int side = 36;

  /// How the button looks in one appearance and state.
  struct Look {
    QColor fill;
    QColor border;
    QColor chevron;
    /// Of the black shadow below the circle.
    double shadowOpacity = 0;
    bool operator==(const Look&) const = default;
  };

  explicit ScrollToBottomButton(QWidget* parent = nullptr);

  /// Centred near the bottom of a viewport `width` by `height`, never above 16 from its top.
  [[nodiscard]] static QRect frameIn(int width, int height);
  [[nodiscard]] static Look lookFor(Appearance appearance, bool isHovering, bool isPressed);

  /// Fades to shown or hidden; a fade that is reversed midway starts from where it stands. The
  /// button stays a hidden widget while faded out, so it takes no clicks.
  void setShown(bool shown, bool animated);
  [[nodiscard]] bool isShown() const noexcept { return shown_; }
  [[nodiscard]] double opacity() const { return isVisible() ? opacity_ : 0; }
  [[nodiscard]] bool isHovering() const noexcept { return isHovering_; }
  /// The look the button has now, in its own palette's appearance.
  [[nodiscard]] Look currentLook() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void changeEvent(QEvent* event) override;
  [[nodiscard]] bool hitButton(const QPoint& point) const override;

 private:
  void setHovering(bool hovering);
  void updateShadow();

  bool shown_ = false;
  bool isHovering_ = false;
  double opacity_ = 0;
  QGraphicsDropShadowEffect* shadow_;
  QVariantAnimation* fade_;
};

}  // namespace brivel::chat
