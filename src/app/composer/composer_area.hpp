#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/core/omni_box_model.hpp"
#include "agent/messages/reasoning_level.hpp"
#include "app_runtime/models/model_selection.hpp"
#include "app_runtime/models/sandbox_mode.hpp"

class QLabel;

namespace brivel::runtime {
class Session;
}

namespace brivel::app {

class AttachmentIntake;
class OmniBox;
class QueuedComposerStrip;
class Spinner;

/// The composer area of a window: the queued follow-ups stacked on the composer, square edge
/// to its top. It follows the shown session's streaming (so Return queues a follow-up while a
/// reply runs), says while the session compacts its history and how that ended, and reports
/// each change of the composer's choices made while it is shown. A prompt the session refused
/// and handed back says why on a line above the composer.
/// Neither it nor the transcript observes the draft: a keystroke costs only the composer.
/// Main thread only.
class ComposerArea : public QWidget {
 public:
  /// What is told of each change of a choice; an empty hook is not told.
  struct ChoiceHooks {
    std::function<void(const std::optional<runtime::ModelSelection>&)> model;
    std::function<void(agent::ReasoningLevel)> reasoning;
    std::function<void(runtime::SandboxMode)> sandboxMode;
  };

  /// `session` is the shown session, none on the welcome screen; `intake` is borrowed as by
  /// OmniBox.
  ComposerArea(std::shared_ptr<TranscriptComposerState> composer,
               std::shared_ptr<runtime::Session> session, OmniBoxInputs inputs,
               AttachmentIntake& intake, ChoiceHooks onChoiceChanged,
               QWidget* parent = nullptr);
  ~ComposerArea() override;

  [[nodiscard]] OmniBox* omniBox() const noexcept { return omniBox_; }
  [[nodiscard]] QueuedComposerStrip* strip() const noexcept { return strip_; }
  /// The compaction line; hidden until a compaction starts, and again once a turn starts.
  [[nodiscard]] QLabel* compactionLabel() const noexcept { return compactionLabel_; }
  /// Why the prompt handed back to the composer could not go out; hidden while there is none.
  [[nodiscard]] QLabel* refusalLabel() const noexcept { return refusalLabel_; }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void showCompaction(bool isCompacting);
  void showRefusal();

  std::shared_ptr<TranscriptComposerState> composer_;
  std::shared_ptr<runtime::Session> session_;
  QueuedComposerStrip* strip_;
  QWidget* compactionRow_;
  Spinner* compactionSpinner_;
  QLabel* compactionLabel_;
  QLabel* refusalLabel_;
  OmniBox* omniBox_;
  // Undo the subscriptions to the composer state and the session, which outlive this view.
  std::vector<std::function<void()>> unsubscribers_;
};

}  // namespace brivel::app
