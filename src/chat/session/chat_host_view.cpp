#include "chat/session/chat_host_view.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace brivel::chat {

ChatHostView::ChatHostView(TranscriptSource source, runtime::MainExecutor main,
                           ChatSessionController::Options options, QWidget* parent)
    : QWidget(parent),
      failureBar_(new QWidget(this)),
      failureLabel_(new QLabel(failureBar_)),
      retryButton_(new QPushButton(QStringLiteral("Retry"), failureBar_)) {
  failureLabel_->setTextFormat(Qt::PlainText);  // the reason is outside text
  failureLabel_->setWordWrap(true);
  auto* bar = new QHBoxLayout(failureBar_);
  bar->addWidget(failureLabel_, 1);
  bar->addWidget(retryButton_);
  failureBar_->hide();

  controller_ =
      std::make_unique<ChatSessionController>(std::move(source), std::move(main), options, this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(failureBar_);
  layout->addWidget(&controller_->listView(), 1);

  controller_->onFailureChanged = [this] { showFailure(); };
  connect(retryButton_, &QPushButton::clicked, this, [this] { controller_->retry(); });
}

// The controller goes before the child widgets: its list view is one of them, and its reader
// and engine stop before the view they post to is deleted.
ChatHostView::~ChatHostView() { controller_.reset(); }

void ChatHostView::showFailure() {
  const auto& failure = controller_->failure();
  failureLabel_->setText(failure ? QString::fromStdString(*failure) : QString());
  failureBar_->setVisible(failure.has_value());
}

}  // namespace brivel::chat
