#pragma once

#include <QObject>
#include <functional>

namespace brivel::app {

/// Passes Ctrl+Q on to the app's Quit from every window of the app. The main windows' File
/// menu holds Quit with its key, but a menu's key reaches only its own window: Settings, the
/// image viewer and every sheet, confirmation and file dialog (window-modal ones included)
/// are windows of their own, and this one filter on the application catches the key there,
/// whichever widget has the focus. Made once by the app's window assembly; main thread only.
class QuitKey final : public QObject {
 public:
  /// Watches the application's events until destroyed; `quit` runs once per key press.
  explicit QuitKey(std::function<void()> quit);
  ~QuitKey() override;
  QuitKey(const QuitKey&) = delete;
  QuitKey& operator=(const QuitKey&) = delete;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::function<void()> quit_;
};

}  // namespace brivel::app
