#include "chat/rows/chat_render_engine.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "chat/model/timeline_test_support.hpp"
#include "chat/rows/engine_test_support.hpp"

namespace brivel::chat {
namespace {

using namespace timeline_testing;  // NOLINT(google-build-using-namespace): test tables
using rows_testing::apply;
using rows_testing::EngineFixture;
using rows_testing::joinedIDs;

// Lays out nothing; its first row takes until the engine stops it, as a row of a long
// transcript's first fill would take its time. Counts the rows asked for after that.
class StoppedAtFirstRowMeasurer final : public RowMeasurer {
 public:
  struct Log {
    std::promise<void> firstRowStarted;
    std::atomic<bool> firstRowSawStop = false;
    std::atomic<int> rowsAfterStop = 0;
  };

  explicit StoppedAtFirstRowMeasurer(std::shared_ptr<Log> log) : log_(std::move(log)) {}

  void stopOn(std::stop_token stop) override { stop_ = std::move(stop); }

  RowMeasure measure(const RowPlan&, double) override {
    if (stop_.stop_requested()) {
      ++log_->rowsAfterStop;
    } else if (!hasStarted_) {
      hasStarted_ = true;
      log_->firstRowStarted.set_value();
      std::mutex mutex;
      std::condition_variable_any never;
      std::unique_lock lock(mutex);
      never.wait(lock, stop_, [] { return false; });
      log_->firstRowSawStop = stop_.stop_requested();
    }
    return {RowContent::Spacer{30}, 30, {}};
  }

 private:
  std::shared_ptr<Log> log_;
  std::stop_token stop_;
  bool hasStarted_ = false;
};

// A session switch destroys the old transcript's engine on the main thread while it may be deep
// in laying out a long history: the destructor stops that step instead of waiting it out, and
// the stopped step sends nothing.
TEST(ChatRenderEngineThreads, DestroyingAnEngineStopsItsRunningStepBetweenRows) {
  auto measured = std::make_shared<StoppedAtFirstRowMeasurer::Log>();
  auto log = std::make_shared<rows_testing::FrameLog>();
  auto worker = std::make_shared<ChatRenderWorker>();
  auto engine = std::make_unique<ChatRenderEngine>(
      1000, 4, [log](ChatFrame frame) { log->add(std::move(frame)); },
      std::make_unique<StoppedAtFirstRowMeasurer>(measured), ChatTimelineReducer(),
      ChatCalendar::fixedOffset({}), ChatMediaStore::Fetch{}, worker);
  std::vector<agent::AgentEventEntry> history;
  for (int turn = 0; turn < 200; ++turn) {
    const auto id = "t" + std::to_string(turn);
    history.push_back(entry("p" + id, prompted(id, {"go"})));
  }
  engine->replaceAll(std::move(history), false, std::nullopt);
  engine->setWidth(700);
  measured->firstRowStarted.get_future().wait();

  engine.reset();

  EXPECT_TRUE(measured->firstRowSawStop);
  // The rest of the step asked for its rows only to find it stopped; the next step never ran.
  EXPECT_LT(measured->rowsAfterStop.load(), 250);
  // The worker is free for the other transcripts at once.
  std::promise<void> ran;
  worker->post([&ran] { ran.set_value(); });
  ran.get_future().wait();
  EXPECT_TRUE(log->take().empty());
}

TEST(ChatRenderEngineThreads, FramesFromManyCallersArriveInOrderAndRebuildTheRows) {
  EngineFixture fixture;
  constexpr int kTurns = 4;
  constexpr int kDeltas = 40;
  std::vector<std::thread> callers;
  for (int turn = 0; turn < kTurns; ++turn) {
    callers.emplace_back([&, turn] {
      const auto id = "t" + std::to_string(turn);
      fixture.engine->applyDurable(entry("p" + id, prompted(id, {"go"})), ChatScrollState::bottom(false));
      for (int delta = 0; delta < kDeltas; ++delta) {
        fixture.engine->applyDelta(contentDelta(id, "L", "B", "x"), std::nullopt);
        if (delta % 10 == 0) fixture.engine->setWidth(600.0 + delta, {});
      }
      fixture.engine->applyDelta(toolStarted(id, "c" + id, "bash"), std::nullopt);
      fixture.engine->toggleToolExpansion(ChatActivityID("c" + id));
    });
  }
  for (auto& caller : callers) caller.join();
  fixture.engine->setWidth(1000);
  const auto frames = fixture.frames();

  ASSERT_FALSE(frames.empty());
  std::vector<ChatRowSnapshotPtr> view;
  for (std::size_t index = 0; index < frames.size(); ++index) {
    ASSERT_EQ(frames[index].generation, index + 1) << "no frame is lost or reordered";
    apply(frames[index], view);
  }
  // Putting the history hole in front carries the engine's whole row list: the view built from
  // the deltas must hold the same rows below it.
  fixture.engine->prependEarlier({}, true, std::nullopt);
  const auto last = fixture.frames();
  ASSERT_EQ(last.size(), 1u);
  ASSERT_TRUE(last[0].updates[0].table);
  const auto& engineRows = last[0].updates[0].table->rows();
  ASSERT_EQ(engineRows.size(), view.size() + 1);
  EXPECT_EQ(engineRows[0]->id.raw(), "hole-top");
  for (std::size_t index = 0; index < view.size(); ++index) {
    SCOPED_TRACE(view[index]->id.raw());
    EXPECT_EQ(engineRows[index + 1]->id, view[index]->id);
    EXPECT_EQ(engineRows[index + 1]->heightValue, view[index]->heightValue);
    EXPECT_EQ(engineRows[index + 1]->content, view[index]->content);
  }
  for (int turn = 0; turn < kTurns; ++turn) {
    EXPECT_NE(joinedIDs(view).find("tool-ct" + std::to_string(turn)), std::string::npos);
  }
}

TEST(ChatRenderEngineThreads, DestroyingTheEngineDropsQueuedWorkAndReleasesWaiters) {
  std::promise<void> release;
  auto released = release.get_future().share();
  std::future<void> pending;
  {
    ChatRenderEngine engine(
        1000, 0, [released](ChatFrame) { released.wait(); },
        std::make_unique<rows_testing::FakeMeasurer>(), ChatTimelineReducer(),
        ChatCalendar::fixedOffset({}));
    engine.replaceAll({}, false, std::nullopt);  // its frame holds the worker
    pending = engine.flush();
    std::thread releaser([&release] { release.set_value(); });
    releaser.join();
  }
  // Either the flush ran before the stop or it was dropped; it never waits forever.
  try {
    pending.get();
  } catch (const std::future_error& error) {
    EXPECT_EQ(error.code(), std::future_errc::broken_promise);
  }
}

}  // namespace
}  // namespace brivel::chat
