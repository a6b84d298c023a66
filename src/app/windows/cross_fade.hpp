#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

class QLabel;
class QPropertyAnimation;
class QWidget;

namespace brivel::app {

/// Cross-fades a widget from how it looked before a change to how it looks after it: a picture
/// of the old look is laid over the widget and fades out, ease-in-out, while the new look shows
/// through. The picture takes no clicks. Owned by the widget it fades; main thread.
class CrossFade final : public QObject {
 public:
  static constexpr int kDurationMs = 200;

  /// Borrows `target`, which owns the fade.
  explicit CrossFade(QWidget* target);

  /// Runs `change` on the target, fading from its look before. A widget not on screen has no
  /// look to fade from: it just changes. A fade under way is finished first.
  void run(const std::function<void()>& change);

  /// The running fade's animation, for driving its clock; none once it has ended.
  [[nodiscard]] QPropertyAnimation* animation() const;
  /// The picture of the old look while it fades; none once the fade has ended.
  [[nodiscard]] QLabel* picture() const { return picture_.data(); }

 private:
  void finish();

  QWidget* target_;
  QPointer<QLabel> picture_;
};

}  // namespace brivel::app
