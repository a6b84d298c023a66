#pragma once

#include <QWidget>
#include <memory>

#include "chat/session/chat_session_controller.hpp"

class QLabel;
class QPushButton;

namespace brivel::chat {

/// One session's transcript as a widget to embed: the controller's list view filling the
/// widget and, while the conversation cannot be loaded, a bar above it that says why and offers
/// to try again. Owns its controller for its whole life; a new session takes a new host (the
/// first one's settings are kept, so a host keyed by anything but its session would show a
/// stale transcript). An opened artifact goes to the controller's `onPresentArtifact`.
class ChatHostView : public QWidget {
 public:
  ChatHostView(TranscriptSource source, runtime::MainExecutor main,
               ChatSessionController::Options options = {}, QWidget* parent = nullptr);
  ~ChatHostView() override;

  [[nodiscard]] ChatSessionController& controller() const noexcept { return *controller_; }
  [[nodiscard]] QLabel* failureLabel() const noexcept { return failureLabel_; }
  [[nodiscard]] QPushButton* retryButton() const noexcept { return retryButton_; }

 private:
  void showFailure();

  QWidget* failureBar_;
  QLabel* failureLabel_;
  QPushButton* retryButton_;
  std::unique_ptr<ChatSessionController> controller_;
};

}  // namespace brivel::chat
