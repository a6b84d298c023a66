// The composer's costs: a keystroke with a long draft, from key press to painted composer,
// fitting a 24-megapixel photo for sending, off the GUI thread, and a keystroke in the model
// picker's search over 5,000 models.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QTest>
#include <memory>
#include <string>

#include "app/composer/composer_text_editor.hpp"
#include "app/composer/model_picker_popover.hpp"
#include "app/composer/model_picker_results.hpp"
#include "app/composer/omni_box.hpp"
#include "app/core/prepared_attachment_image.hpp"
#include "app/platform/attachment_intake.hpp"
#include "app/platform/image_resizer.hpp"
#include "app/platform/qt_main_executor.hpp"

namespace composer_bench {

using namespace brivel;

void keystrokeWithDraft(benchmark::State& state) {
  auto composer = std::make_shared<app::TranscriptComposerState>(runtime::ModelSelection{"m", "brivel"});
  // Whole 39-byte lines are added until the requested size is reached, so the draft may run
  // slightly over: 10,240 gives 263 lines, or 10,257 bytes.
  std::string draft;
  while (draft.size() < static_cast<std::size_t>(state.range(0))) draft += "a line of a long prompt, typed earlier\n";
  composer->setDraft(draft);
  runtime::AvailableModel model;
  // The id and route repeat the composer's selection above, so the selected model is among the
  // available ones.
  model.modelId = "m";
  model.route = "brivel";
  model.routes = {{"brivel", runtime::ModelRouteKind::brivel, "Brivel"}};
  app::OmniBoxInputs inputs;
  inputs.availableModels = {model};
  inputs.slashCommands = runtime::SlashCommand::builtIns();
  app::AttachmentIntake intake(app::qtMainExecutor(qApp));
  app::OmniBox omniBox(composer, inputs, intake);
  omniBox.resize(640, 200);
  omniBox.show();
  (void)QTest::qWaitForWindowExposed(&omniBox);
  // Events left over from showing the window are handled here, so that they don't fall into the
  // first timed keystroke.
  QCoreApplication::processEvents();
  if (composer->draft().value().size() != draft.size()) state.SkipWithError("draft not shown");
  // Each pass types one more letter, so the draft grows by a byte per iteration. Handling the
  // queued events and then calling repaint(), which paints at once instead of scheduling an
  // update, keeps the whole path from key to pixels inside the timing.
  for (auto _ : state) {
    QTest::keyClick(omniBox.editor(), Qt::Key_A);
    QCoreApplication::processEvents();
    omniBox.repaint();
  }
  if (composer->draft().value().size() <= draft.size()) state.SkipWithError("keys did not reach the draft");
}
BENCHMARK(keystrokeWithDraft)->Arg(10'240)->Arg(102'400)->Unit(benchmark::kMillisecond);

// Draws a gradient with 400 ellipses over it and returns it as JPEG bytes. Everything follows from
// fixed formulas, so each run encodes the same picture.
QByteArray photo(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  QPainter painter(&image);
  QLinearGradient gradient(0, 0, width, height);
  gradient.setColorAt(0, QColor(30, 90, 160));
  gradient.setColorAt(1, QColor(230, 180, 90));
  painter.fillRect(image.rect(), gradient);
  for (int i = 0; i < 400; ++i) {
    painter.setBrush(QColor::fromHsv((i * 37) % 360, 120, 200));
    // The multipliers scatter the centres and the remainders keep them inside the image. At 6000 x
    // 4000, i = 1 gives the centre (1919, 729) with radii 61 and 41.
    painter.drawEllipse(QPoint((i * 7919) % width, (i * 104729) % height), 60 + i % 90, 40 + i % 70);
  }
  // The painter must let go of the image before it is encoded below.
  painter.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG", 90);
  return bytes;
}

void resize24MegapixelJpeg(benchmark::State& state) {
  const auto bytes = photo(6000, 4000);
  const auto checked = app::ImageResizer::prepareData(bytes);
  // The photo has to come out at a third of its 6000-pixel width; otherwise the loop would time
  // something other than the fitting.
  if (checked.resizedPixelSize.width != 2000) state.SkipWithError("not fitted");
  // The reset comes after the photo is drawn and the trial call is done, so the peak reported
  // below leaves out their temporary memory, such as the 96 MB of uncompressed pixels in photo().
  brivel::bench::resetPeakResidentToLive();
  for (auto _ : state) benchmark::DoNotOptimize(app::ImageResizer::prepareData(bytes));
  state.counters["peak_rss_mib"] = brivel::bench::peakResidentMiB();
}
BENCHMARK(resize24MegapixelJpeg)->Unit(benchmark::kMillisecond)->Iterations(5);

// One keystroke in the model picker's search over 5,000 models: the query alternates between
// two texts so that each step filters every model and shows its rows again. The texts match
// a few dozen models, or every one of them.
void pickerKeystrokeOver5000Models(benchmark::State& state, const char* query,
                                   const char* otherQuery) {
  app::ModelPickerPopover::Inputs inputs;
  const char* vendors[] = {"OpenAI", "Anthropic", "Google", "Mistral", "Meta"};
  // Vendors take turns, so each has 1,000 models. Index 123 gives 123 % 5 = 3, "Mistral Model
  // 123", whose label holds both words of the query "mistral 12".
  for (int index = 0; index < 5'000; ++index) {
    runtime::AvailableModel model;
    const std::string vendor = vendors[index % 5];
    model.modelId = "model-" + std::to_string(index);
    model.label = vendor + " Model " + std::to_string(index);
    model.vendor = vendor;
    model.provider = vendor;
    model.route = "brivel";
    model.routeLabel = "Brivel";
    model.routes = {runtime::RouteOption{"brivel", runtime::ModelRouteKind::brivel, "Brivel"}};
    inputs.models.push_back(std::move(model));
  }
  // Declared before the picker, which is given its address, so that it is destroyed after it.
  QWidget anchor;
  app::ModelPickerPopover picker(std::move(inputs), &anchor);
  picker.resize(app::ModelPickerPopover::kWidth, 500);
  picker.show();
  const QString queries[] = {QString::fromUtf8(query), QString::fromUtf8(otherQuery)};
  std::size_t step = 0;
  for (auto _ : state) {
    // The text must differ from the last one, since QLineEdit reports no change when the same text
    // is set again.
    picker.searchField()->setText(queries[step++ % 2]);
    QApplication::processEvents();
  }
  // Counts the rows left by the last query only, as a hint of how much each step had to show.
  state.counters["rows"] = static_cast<double>(picker.results()->rowCount());
}
// The two queries name different vendors, so each step replaces one set of matches with another.
BENCHMARK_CAPTURE(pickerKeystrokeOver5000Models, fewMatches, "mistral 12", "google 12")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(pickerKeystrokeOver5000Models, everyModelMatches, "model", "mode")
    ->Unit(benchmark::kMillisecond);

}  // namespace composer_bench
