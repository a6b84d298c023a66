/*
 * Checks how engines that share one ChatRenderWorker get along: they take turns by operation, and
 * destroying one leaves the others working. Sinks run on the worker, so a sink that waits on a
 * closed gate holds up every engine on it while a test queues more work. Opening the gate lets the
 * queues drain, and a flush tells when an engine's own work is done.
 */
#include "chat/rows/chat_render_worker.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "chat/model/timeline_test_support.hpp"
#include "chat/rows/chat_render_engine.hpp"
#include "chat/rows/engine_test_support.hpp"

namespace brivel::chat {
namespace {

using namespace timeline_testing;  // NOLINT(google-build-using-namespace): test tables
using rows_testing::FrameLog;

// Engines as the app makes them, all on `worker`.
class SharedWorker {
 public:
  std::unique_ptr<ChatRenderEngine> engine(ChatRenderEngine::FrameSink sink) {
    return std::make_unique<ChatRenderEngine>(1000, 4, std::move(sink),
                                              std::make_unique<rows_testing::FakeMeasurer>(),
                                              ChatTimelineReducer(), ChatCalendar::fixedOffset({}),
                                              ChatMediaStore::Fetch{}, worker_);
  }

 private:
  std::shared_ptr<ChatRenderWorker> worker_ = std::make_shared<ChatRenderWorker>();
};

// The entry id follows the turn, so prompts for different turns are not dropped as duplicates.
agent::AgentEventEntry prompt(const std::string& turn) {
  return entry("p" + turn, prompted(turn, {"go"}));
}

TEST(ChatRenderWorkerThreads, AnEngineWaitsForOneOperationOfAnotherNotForItsWholeQueue) {
  SharedWorker shared;
  std::promise<void> open;
  const auto gate = open.get_future().share();
  std::atomic<int> busyFrames = 0;
  // Stays at -1 if the other engine makes no frame, which the lower bound below catches. Both
  // counters are declared before the engines, whose sinks refer to them.
  std::atomic<int> busyFramesSeenByOther = -1;
  auto busy = shared.engine([&](ChatFrame) {
    gate.wait();
    ++busyFrames;
  });
  auto other = shared.engine([&](ChatFrame) { busyFramesSeenByOther = busyFrames.load(); });

  constexpr int kBusyTurns = 50;
  for (int turn = 0; turn < kBusyTurns; ++turn) {
    busy->applyDurable(prompt("t" + std::to_string(turn)), std::nullopt);
  }
  other->applyDurable(prompt("u"), std::nullopt);
  // Opened once all 51 operations are queued. From then on gate.wait() returns at once.
  open.set_value();
  other->flush().get();
  // Needed before the total is checked, since the other engine's flush says nothing about the busy
  // one's remaining turns.
  busy->flush().get();

  EXPECT_EQ(busyFrames, kBusyTurns);
  EXPECT_GE(busyFramesSeenByOther, 0) << "the other engine made its frame";
  // A single first-come queue would give 50 here.
  EXPECT_LE(busyFramesSeenByOther, 2) << "it ran behind the busy engine's first operations";
}

TEST(ChatRenderWorkerThreads, DestroyingOneEngineDropsItsQueuedWorkAndTheOthersGoOn) {
  SharedWorker shared;
  auto log = std::make_shared<FrameLog>();
  auto other = shared.engine([log](ChatFrame frame) { log->add(std::move(frame)); });
  {
    std::promise<void> open;
    const auto gate = open.get_future().share();
    auto going = shared.engine([gate](ChatFrame) { gate.wait(); });
    for (int turn = 0; turn < 10; ++turn) {
      going->applyDurable(prompt("t" + std::to_string(turn)), std::nullopt);
    }
    other->applyDurable(prompt("u"), std::nullopt);
    // The going engine's first frame holds the worker until its destructor waits for it.
    std::thread releaser([&open] { open.set_value(); });
    // Blocks until the running frame ends, so the gate has to be opened from another thread.
    going.reset();
    releaser.join();
  }
  other->applyDurable(prompt("v"), std::nullopt);
  other->flush().get();

  const auto frames = log->take();
  // Both prompts of the surviving engine arrive, the one queued before the destruction and the one
  // after. Numbering is per engine, so they are 1 and 2.
  ASSERT_EQ(frames.size(), 2U);
  EXPECT_EQ(frames[0].generation, 1U);
  EXPECT_EQ(frames[1].generation, 2U);
}

}  // namespace
}  // namespace brivel::chat
