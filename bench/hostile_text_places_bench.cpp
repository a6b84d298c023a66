// The worst hostile texts where a person meets them: pasted into the composer (the draft then
// holds the whole text) or the sidebar's search field, from the key press to the painted
// field; a tool card whose command is one character megabytes long, measured; and an image
// whose file name is millions of lines, measured. Runs offscreen; the argument picks the text.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <string>
#include <vector>

#include "app/composer/composer_text_editor.hpp"
#include "app/composer/omni_box.hpp"
#include "app/platform/attachment_intake.hpp"
#include "app/platform/qt_main_executor.hpp"
#include "app/sidebar/long_text_field.hpp"
#include "chat/cards/tool_row_layout.hpp"
#include "chat/media/media_row_layout.hpp"
#include "chat/text/text_layout_cache.hpp"

namespace hostile_text_places_bench {

using namespace brivel;

struct Payload {
  const char* name;
  std::string text;
};

std::string repeated(std::string_view piece, std::size_t bytes, std::string head = {}) {
  while (head.size() < bytes) head += piece;
  return head;
}

// The shapes that froze the window longest, at the sizes they were found at.
const std::vector<Payload>& payloads() {
  static const std::vector<Payload> all = {
      {"4 MiB of short lines", repeated("y\n", 4 << 20)},
      {"4.2 MB of one jamo character", repeated("\u1100", 4'200'000)},
      {"1 MB of lines ended by a carriage return", repeated("line\r", 1'000'000)},
      {"200 KB of combining marks", repeated("\u0301", 200'000, "e")},
  };
  return all;
}

void pasteIntoComposer(benchmark::State& state) {
  const auto& payload = payloads()[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(payload.name);
  auto composer =
      std::make_shared<app::TranscriptComposerState>(runtime::ModelSelection{"m", "brivel"});
  // A composer with a model to send to, as a person has one.
  runtime::AvailableModel model;
  model.modelId = "m";
  model.route = "brivel";
  model.routes = {{"brivel", runtime::ModelRouteKind::brivel, "Brivel"}};
  app::OmniBoxInputs inputs;
  inputs.availableModels = {model};
  app::AttachmentIntake intake(app::qtMainExecutor(qApp));
  app::OmniBox omniBox(composer, inputs, intake);
  omniBox.resize(640, 200);
  omniBox.show();
  (void)QTest::qWaitForWindowExposed(&omniBox);
  QGuiApplication::clipboard()->setText(QString::fromStdString(payload.text));
  const auto paste = [&] {
    omniBox.editor()->selectAll();
    QTest::keyClick(omniBox.editor(), Qt::Key_V, Qt::ControlModifier);
    QCoreApplication::processEvents();
    omniBox.repaint();
  };
  // Checked once before timing: the draft that is sent holds the whole paste.
  paste();
  if (composer->draft().value().size() != payload.text.size()) {
    state.SkipWithError("the draft does not hold the whole paste");
  }
  for (auto _ : state) paste();
}
BENCHMARK(pasteIntoComposer)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void pasteIntoSearchField(benchmark::State& state) {
  const auto& payload = payloads()[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(payload.name);
  app::LongTextField field;
  field.resize(260, 28);
  field.show();
  (void)QTest::qWaitForWindowExposed(&field);
  QGuiApplication::clipboard()->setText(QString::fromStdString(payload.text));
  const auto paste = [&] {
    field.selectAll();
    QTest::keyClick(&field, Qt::Key_V, Qt::ControlModifier);
    field.repaint();
  };
  paste();
  if (field.wholeText().toStdString() != payload.text) {
    state.SkipWithError("the field does not hold the whole paste");
  }
  for (auto _ : state) paste();
}
BENCHMARK(pasteIntoSearchField)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

void toolHeaderOfALongCharacter(benchmark::State& state) {
  chat::ChatToolActivity activity;
  activity.id = chat::ChatActivityID("bench");
  activity.name = "bash";
  activity.arguments = R"({"command":")" + payloads()[1].text + R"("})";
  activity.result = "ok";
  activity.state = chat::ChatToolState::succeeded();
  chat::TextLayoutCache cache;
  const auto checked = chat::ToolRowLayout::measure(activity, false, 700, cache);
  if (!checked.content.target || checked.content.target->size() > 2048) {
    state.SkipWithError("the header holds more than it shows");
  }
  for (auto _ : state) {
    // A cache of its own each time, as a card laid out anew at another width.
    chat::TextLayoutCache fresh;
    benchmark::DoNotOptimize(chat::ToolRowLayout::measure(activity, false, 700, fresh));
  }
}
BENCHMARK(toolHeaderOfALongCharacter)->Unit(benchmark::kMillisecond);

void captionOfManyLines(benchmark::State& state) {
  chat::ChatMedia media;
  media.filename = payloads()[0].text;
  const chat::ChatMediaTarget target{chat::MessageID("m"), chat::ChatContentID("p")};
  chat::TextLayoutCache cache;
  const auto checked = chat::MediaRowLayout::measure(target, media, std::nullopt, 700, cache);
  if (!checked.content.caption || checked.content.caption->lines().size() != 1) {
    state.SkipWithError("the caption is not one line");
  }
  for (auto _ : state) {
    chat::TextLayoutCache fresh;
    benchmark::DoNotOptimize(chat::MediaRowLayout::measure(target, media, std::nullopt, 700, fresh));
  }
}
BENCHMARK(captionOfManyLines)->Unit(benchmark::kMillisecond);

}  // namespace hostile_text_places_bench
