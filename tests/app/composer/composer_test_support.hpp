/*
 * Builds a live composer in a shown window and records what it reports, so tests can drive it with
 * simulated keys and clicks. `composerModel` makes a catalogue entry with a single Brivel route.
 * `ComposerHarness` hands such entries, recording callbacks and a shared `TranscriptComposerState`
 * to an `OmniBox`. A test then reads the outcome either from that state or from the recorded
 * vectors and counters.
 */
#pragma once

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

#include "app/composer/composer_text_editor.hpp"
#include "app/composer/omni_box.hpp"
#include "app/platform/attachment_intake.hpp"
#include "app/platform/qt_main_executor.hpp"
#include "app/platform/with_application.hpp"

namespace brivel::app::testing {

inline runtime::AvailableModel composerModel(std::string id, std::vector<agent::ReasoningLevel> reasoning = {},
                                             std::vector<std::string> input = {"text"}) {
  runtime::AvailableModel model;
  model.modelId = id;
  model.label = "Model " + id;
  model.vendor = "Acme";
  model.route = "brivel";
  model.routes = {{"brivel", runtime::ModelRouteKind::brivel, "Brivel"}};
  model.reasoning = std::move(reasoning);
  model.input = std::move(input);
  return model;
}

/// A window with room above the composer for its suggestions, every callback recorded.
struct ComposerHarness : WithApplication {
  std::vector<std::string> sent, slash, followUps;
  std::vector<std::size_t> sentAttachments;
  runtime::ComposerSelection sentSelection;
  int aborts = 0;
  // Starts on model "m", which the default catalogue lists. A harness built with other ids begins
  // on an unlisted model until the test selects one.
  std::shared_ptr<TranscriptComposerState> state =
      std::make_shared<TranscriptComposerState>(runtime::ModelSelection{"m", "brivel"});
  AttachmentIntake intake{qtMainExecutor(qApp)};
  QWidget window;
  std::unique_ptr<OmniBox> omniBox;

  explicit ComposerHarness(std::vector<runtime::AvailableModel> models = {composerModel("m", {agent::ReasoningLevel::high})},
                           std::vector<runtime::SlashCommand> commands = runtime::SlashCommand::builtIns(),
                           bool canConfine = true) {
    OmniBoxInputs inputs;
    inputs.availableModels = std::move(models);
    inputs.placeholder = "Message\u2026";
    inputs.slashCommands = std::move(commands);
    inputs.canConfineCommands = [canConfine] { return canConfine; };
    inputs.onSend = [this](std::string text, runtime::ComposerSelection selection, std::vector<runtime::AttachmentDraft> images) {
      sent.push_back(std::move(text));
      sentSelection = selection;
      sentAttachments.push_back(images.size());
    };
    inputs.onAbort = [this] { ++aborts; };
    // Name and arguments are joined with a bar, so a bare `/compact` is recorded as "compact|".
    inputs.onSlashCommand = [this](std::string name, std::string args) { slash.push_back(name + "|" + args); };
    inputs.onFollowUp = [this](std::string text, auto) { followUps.push_back(std::move(text)); };
    omniBox = std::make_unique<OmniBox>(state, std::move(inputs), intake);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(16, 16, 16, 0);
    layout->addStretch(1);
    layout->addWidget(omniBox.get());
    window.resize(640, 420);
    window.show();
    // Focus needs an exposed and active window, so this order matters for tests that type right
    // away.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::setActiveWindow(&window);
    omniBox->editor()->setFocus();
    QCoreApplication::processEvents();
  }
  // The layout also made `window` the parent of the box. Deleting the box first takes it off the
  // window's child list, so it is not deleted twice.
  ~ComposerHarness() { omniBox.reset(); }
};

}  // namespace brivel::app::testing
