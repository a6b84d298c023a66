#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/core/omni_box_model.hpp"

class QFrame;
class QLabel;
class QToolButton;
class QMimeData;

namespace brivel::app {

class AttachmentInput;
class AttachmentIntake;
class AttachmentPreviewRow;
class ComposerActionButton;
class ComposerTextEditor;
class ModelPickerPopover;
class SelectorPill;
class SelectorPopover;
class SlashSuggestionsPanel;

/// The composer: a rounded card holding the pending images, the error line, the growing
/// editor and the control row (attach, model, reasoning, sandbox, primary button), with the
/// slash suggestions floating above it. It edits the session's composer state and hands every
/// outcome to the owner's callbacks. The intake is borrowed from the owner, who keeps it past
/// every composer, so an image still loading lands in the composer state it was added to.
/// Main thread only.
class OmniBox : public QWidget {
 public:
  static constexpr int kMinEditorHeight = 34;
  static constexpr int kMaxEditorHeight = 88;
  static constexpr int kAttachmentErrorMs = 4000;

  OmniBox(std::shared_ptr<TranscriptComposerState> composer, OmniBoxInputs inputs,
          AttachmentIntake& intake, QWidget* parent = nullptr);
  ~OmniBox() override;

  void setStreaming(bool isStreaming);
  void setComposerEnabled(bool isEnabled);
  void setAvailableModels(std::vector<runtime::AvailableModel> models);

  /// Starts the intake of one image; the draft or the error follows on the main thread.
  void addAttachment(AttachmentInput input);

  [[nodiscard]] const OmniBoxModel& model() const noexcept { return model_; }
  [[nodiscard]] ComposerTextEditor* editor() const noexcept { return editor_; }
  [[nodiscard]] AttachmentPreviewRow* previewRow() const noexcept { return previewRow_; }
  [[nodiscard]] QLabel* errorLabel() const noexcept { return errorLabel_; }
  [[nodiscard]] QToolButton* attachButton() const noexcept { return attachButton_; }
  [[nodiscard]] ComposerActionButton* actionButton() const noexcept { return actionButton_; }
  [[nodiscard]] SelectorPill* modelPill() const noexcept { return modelPill_; }
  /// The route ("wallet") pill; hidden without models.
  [[nodiscard]] SelectorPill* routePill() const noexcept { return routePill_; }
  [[nodiscard]] SelectorPill* reasoningPill() const noexcept { return reasoningPill_; }
  [[nodiscard]] SelectorPill* sandboxPill() const noexcept { return sandboxPill_; }
  [[nodiscard]] SlashSuggestionsPanel* slashPanel() const noexcept;
  [[nodiscard]] SelectorPopover* openPopover() const noexcept;
  [[nodiscard]] ModelPickerPopover* modelPicker() const noexcept;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  bool handleEditorKey(int key);
  void afterSlashAction();
  void refresh();
  void refreshAttachments();
  void styleAttachButton();
  void refreshSlashPanel();
  void placeSlashPanel();
  void showAttachmentError(std::string text);
  void toggleSelector(OmniBoxModel::SelectorKind kind, SelectorPill* anchor);
  void toggleModelPicker();
  void toggleWalletPopover();
  void closePopover();
  void pickAttachments();
  [[nodiscard]] QImage thumbnailFor(const runtime::AttachmentDraft& draft);

  OmniBoxModel model_;
  AttachmentIntake& intake_;  // borrowed: the owner keeps it past every composer
  QWidget* card_;
  AttachmentPreviewRow* previewRow_;
  QLabel* errorLabel_;
  ComposerTextEditor* editor_;
  QToolButton* attachButton_;
  SelectorPill* modelPill_;
  QFrame* routeDivider_;
  SelectorPill* routePill_;
  SelectorPill* reasoningPill_;
  SelectorPill* sandboxPill_;
  ComposerActionButton* actionButton_;
  // Floats over the window above the card, so it is parented to the window, not to us.
  QPointer<SlashSuggestionsPanel> slashPanel_;
  QPointer<SelectorPopover> popover_;
  QPointer<ModelPickerPopover> picker_;
  std::map<std::string, QImage> thumbnails_;
  bool applyingEdit_ = false;
  // A reason shown beside a line handed back (a command with nowhere to run) would be hidden
  // under the suggestions that line brings up: they wait until the person edits the line.
  bool areSuggestionsHeld_ = false;
  // The editor is due the focus but could not take it while disabled (no model to send to
  // yet): it takes it once it is enabled, rather than leaving it where Qt put it meanwhile.
  bool isFocusDue_ = false;
  // Undo the subscriptions to the composer state, which outlives this view.
  std::vector<std::function<void()>> unsubscribers_;
};

}  // namespace brivel::app
