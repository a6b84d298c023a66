#pragma once

#include <QString>
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace brivel::app {

class CrossFade;

/// The frame of a sign-in sheet: a heading and a subtitle, the sheet's content or, while work
/// is under way, a spinner with a label in its place, and a footer with "Cancel" (also the
/// Escape key), enabled in every state. A new label while the wait goes on cross-fades; the
/// switch between the content and the wait does not. It keeps no sign-in state: the sheet hands
/// it each new state. Main thread.
class SignInModalScaffold : public QWidget {
 public:
  struct State {
    QString title;
    QString subtitle;
    bool isLoading = false;
    QString loadingLabel;
    bool operator==(const State&) const = default;
  };
  /// Makes the content; called only while not loading, anew each time loading ends.
  using ContentBuilder = std::function<QWidget*(QWidget* parent)>;

  SignInModalScaffold(State state, std::function<void()> onClose, ContentBuilder content,
                      QWidget* parent = nullptr);

  /// Shows `state`; the content is kept while the frame stays out of loading.
  void setState(State state);
  [[nodiscard]] const State& state() const noexcept { return state_; }

  [[nodiscard]] QLabel* titleLabel() const noexcept { return title_; }
  [[nodiscard]] QLabel* subtitleLabel() const noexcept { return subtitle_; }
  [[nodiscard]] QLabel* loadingLabel() const noexcept { return loadingText_; }
  [[nodiscard]] QWidget* loadingView() const noexcept { return loadingView_; }
  /// The content now shown; none while loading.
  [[nodiscard]] QWidget* content() const noexcept { return content_; }
  [[nodiscard]] QPushButton* cancelButton() const noexcept { return cancel_; }
  /// The cross-fade of the loading label.
  [[nodiscard]] CrossFade& loadingLabelFade() const noexcept { return *loadingLabelFade_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  State state_;
  std::function<void()> onClose_;
  ContentBuilder buildContent_;
  QLabel* title_ = nullptr;
  QLabel* subtitle_ = nullptr;
  QVBoxLayout* middle_ = nullptr;
  QWidget* content_ = nullptr;
  QWidget* loadingView_ = nullptr;
  QLabel* loadingText_ = nullptr;
  CrossFade* loadingLabelFade_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

}  // namespace brivel::app
