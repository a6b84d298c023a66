// The worst hostile texts where a person meets them: pasted into the composer (the draft then
// holds the whole text) or the sidebar's search field, from the key press to the painted
// field, and a key typed after such a paste; a tool card whose command is one character
// megabytes long or whose write is megabytes of lines, measured again at a new width as the
// transcript measures it, and what reading such arguments costs; and an image whose file name is
// millions of lines, measured. Runs offscreen; the argument picks the text.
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
#include "chat/cards/tool_call_arguments.hpp"
#include "chat/cards/tool_content.hpp"
#include "chat/media/media_row_layout.hpp"
#include "chat/model/chat_tool_activity.hpp"
#include "chat/rows/chat_row_measurer.hpp"
#include "chat/rows/row_plan.hpp"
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
      {"20 MiB of short lines", repeated("y\n", 20 << 20)},
  };
  return all;
}

// A composer with a model to send to, as a person has one, shown offscreen.
struct ShownComposer {
  std::shared_ptr<app::TranscriptComposerState> composer =
      std::make_shared<app::TranscriptComposerState>(runtime::ModelSelection{"m", "brivel"});
  app::AttachmentIntake intake{app::qtMainExecutor(qApp)};
  app::OmniBox omniBox{composer, inputs(), intake};

  ShownComposer() {
    omniBox.resize(640, 200);
    omniBox.show();
    (void)QTest::qWaitForWindowExposed(&omniBox);
  }
  static app::OmniBoxInputs inputs() {
    runtime::AvailableModel model;
    model.modelId = "m";
    model.route = "brivel";
    model.routes = {{"brivel", runtime::ModelRouteKind::brivel, "Brivel"}};
    app::OmniBoxInputs made;
    made.availableModels = {model};
    return made;
  }
  // From the key press to the painted composer.
  void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(omniBox.editor(), static_cast<Qt::Key>(key), modifiers);
    QCoreApplication::processEvents();
    omniBox.repaint();
  }
  void paste() {
    omniBox.editor()->selectAll();
    press(Qt::Key_V, Qt::ControlModifier);
  }
};

void pasteIntoComposer(benchmark::State& state) {
  const auto& payload = payloads()[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(payload.name);
  ShownComposer shown;
  QGuiApplication::clipboard()->setText(QString::fromStdString(payload.text));
  // Checked once before timing: the draft that is sent holds the whole paste.
  shown.paste();
  if (shown.composer->draft().value().size() != payload.text.size()) {
    state.SkipWithError("the draft does not hold the whole paste");
  }
  for (auto _ : state) shown.paste();
}
BENCHMARK(pasteIntoComposer)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

// A letter typed, then taken back, after a paste the composer holds aside: each key makes the
// whole draft anew.
void typeAfterAPaste(benchmark::State& state) {
  const auto& payload = payloads()[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(payload.name);
  ShownComposer shown;
  QGuiApplication::clipboard()->setText(QString::fromStdString(payload.text));
  shown.paste();
  shown.press(Qt::Key_A);
  if (shown.composer->draft().value() != payload.text + "a") {
    state.SkipWithError("the draft does not hold the paste and the letter");
  }
  for (auto _ : state) {
    shown.press(Qt::Key_Backspace);
    shown.press(Qt::Key_A);
  }
}
BENCHMARK(typeAfterAPaste)->Arg(0)->Arg(4)->Unit(benchmark::kMillisecond);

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

// A card of megabytes of arguments measured by the transcript's measurer, each time at a width it
// has not laid out yet, as in a live resize or as the card comes near the viewport again.
void measureCardAgain(benchmark::State& state, chat::ChatToolActivity activity, bool isExpanded) {
  activity.id = chat::ChatActivityID("bench");
  activity.state = chat::ChatToolState::succeeded();
  const chat::RowPlan plan = chat::RowPlan::ToolCard{chat::MessageID("m"), activity, isExpanded};
  chat::ChatRowMeasurer measurer;
  const auto checked = measurer.measure(plan, 700);
  const auto* card = checked.content.getIf<chat::ToolContent>();
  if (card == nullptr || !card->target || card->target->size() > 2048) {
    state.SkipWithError("the header holds more than it shows");
  }
  double width = 500;
  for (auto _ : state) {
    width = width >= 900 ? 500 : width + 1;
    benchmark::DoNotOptimize(measurer.measure(plan, width));
  }
}

void toolHeaderOfALongCharacter(benchmark::State& state) {
  chat::ChatToolActivity activity;
  activity.name = "bash";
  activity.arguments = R"({"command":")" + payloads()[1].text + R"("})";
  activity.result = "ok";
  measureCardAgain(state, std::move(activity), false);
}
BENCHMARK(toolHeaderOfALongCharacter)->Unit(benchmark::kMillisecond);

// What a card costs each time its arguments change, as they do at each fragment while they
// stream: they are read whole again.
void readArgumentsOfALongCharacter(benchmark::State& state) {
  chat::ChatToolActivity activity;
  activity.name = "bash";
  activity.arguments = R"({"command":")" + payloads()[1].text + R"("})";
  if (!chat::ToolCallArguments::read(activity).presentation.target) {
    state.SkipWithError("the arguments give no target");
  }
  for (auto _ : state) benchmark::DoNotOptimize(chat::ToolCallArguments::read(activity));
}
BENCHMARK(readArgumentsOfALongCharacter)->Unit(benchmark::kMillisecond);

void writeCardOfManyLines(benchmark::State& state) {
  chat::ChatToolActivity activity;
  activity.name = "write";
  activity.arguments = R"({"path":"log.txt","content":")" +
                       repeated("y\\n", 4 << 20) + R"("})";
  activity.result = "Wrote log.txt";
  measureCardAgain(state, std::move(activity), state.range(0) != 0);
}
BENCHMARK(writeCardOfManyLines)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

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
