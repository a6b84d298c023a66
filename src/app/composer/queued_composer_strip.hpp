#pragma once

#include <QWidget>
#include <vector>

#include "app/core/queued_composer_strip_message.hpp"

namespace brivel::app {

/// The follow-ups waiting for the agent, one row each above the composer: a preview of what
/// was sent and a spinning "Queued". Read-only; hidden, and taking no space, while empty.
/// Every row is shown: no cap and no scrolling. Main thread only.
class QueuedComposerStrip : public QWidget {
 public:
  static constexpr int kOuterInset = 12;

  explicit QueuedComposerStrip(QWidget* parent = nullptr);

  void setMessages(const std::vector<QueuedComposerStripMessage>& messages);
  [[nodiscard]] int rowCount() const noexcept { return rowCount_; }
  [[nodiscard]] int dividerCount() const noexcept { return rowCount_ > 0 ? rowCount_ - 1 : 0; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  QWidget* panel_;
  // Kept to build the rows again in a new palette's colours.
  std::vector<QueuedComposerStripMessage> messages_;
  int rowCount_ = 0;
};

}  // namespace brivel::app
