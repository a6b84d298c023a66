#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>

#include "chat/markdown/markdown_input_guard.hpp"
#include "chat/model/timeline_test_support.hpp"
#include "chat/rows/chat_render_engine.hpp"
#include "chat/rows/chat_row_measurer.hpp"
#include "chat/rows/engine_test_support.hpp"
#include "chat/text/qt_application.hpp"

namespace brivel::chat {
namespace {

using namespace timeline_testing;  // NOLINT(google-build-using-namespace): test tables

// The transcript's own measurer, which tells when a huge row's layout starts and what it gave.
class WatchedMeasurer final : public RowMeasurer {
 public:
  static constexpr std::size_t kHugeBytes = 100'000;
  struct Log {
    std::promise<void> hugeRowStarted;
    // Written on the worker before the engine's destruction returns.
    std::optional<RowMeasure> hugeRow;
  };

  explicit WatchedMeasurer(std::shared_ptr<Log> log) : log_(std::move(log)) {}

  void stopOn(std::stop_token stop) override { inner_.stopOn(std::move(stop)); }

  RowMeasure measure(const RowPlan& plan, double width) override {
    const auto* text = plan.getIf<RowPlan::Text>();
    if (!text || text->text.view().size() < kHugeBytes || log_->hugeRow) {
      return inner_.measure(plan, width);
    }
    log_->hugeRowStarted.set_value();
    log_->hugeRow = inner_.measure(plan, width);
    return *log_->hugeRow;
  }

 private:
  std::shared_ptr<Log> log_;
  ChatRowMeasurer inner_;
};

// A reply of megabytes takes seconds to lay out (the engine's slowest shaping costs some
// microseconds a character). Destroying its engine, as a session switch or the app's quit does,
// gives that one row up mid-layout instead of waiting it out, whichever loop it is in: the lines
// of one paragraph set by the platform's engine, the words and lines of one paragraph of simple
// text, or half a million one-letter paragraphs. Each is past the markdown guard, so the reply
// goes to layout at once.
TEST(RenderEngineStop, DestroyingAnEngineGivesUpTheHugeRowItLaysOut) {
  testing::ensureApplication();
  const auto repeated = [](std::string_view piece) {
    std::string text;
    while (text.size() <= MarkdownInputGuard::kMaxMarkdownBytes) text += piece;
    return text;
  };
  const struct {
    const char* name;
    std::string reply;
  } cases[] = {
      {"joined jamo", repeated("\u1100")},
      {"words", repeated("word ")},
      {"one-letter lines", repeated("a\n")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto measured = std::make_shared<WatchedMeasurer::Log>();
    auto frames = std::make_shared<rows_testing::FrameLog>();
    auto engine = std::make_unique<ChatRenderEngine>(
        700, 4, [frames](ChatFrame frame) { frames->add(std::move(frame)); },
        std::make_unique<WatchedMeasurer>(measured), ChatTimelineReducer(),
        ChatCalendar::fixedOffset({}));
    engine->replaceAll({entry("p", prompted("t", {"Say a lot."})),
                        entry("r", textCompleted("t", "L", "B", c.reply))},
                       false, std::nullopt);
    measured->hugeRowStarted.get_future().wait();

    engine.reset();

    ASSERT_TRUE(measured->hugeRow);
    EXPECT_EQ(measured->hugeRow->height, 0);
    EXPECT_NE(measured->hugeRow->content.getIf<RowContent::Spacer>(), nullptr);
    EXPECT_TRUE(frames->take().empty());
  }
}

}  // namespace
}  // namespace brivel::chat
