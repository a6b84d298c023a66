/*
 * Drives a ChatRenderEngine with agent events and view changes and compares the frames that reach
 * its sink with expected descriptions. Stored entries go in through applyDurable and streaming
 * ones through applyDelta; several tests then replay the frames on a plain vector of rows,
 * standing in for the view, so that a wrong index shows as a wrong row list. Frames are made on a
 * worker, so the tests that keep their own log wait for a flush before taking it. Two tests build
 * the engine by hand, because their sinks count layouts or hold the worker back.
 */
#include "chat/rows/chat_render_engine.hpp"

#include <gtest/gtest.h>

#include <future>

#include "chat/model/timeline_test_support.hpp"
#include "chat/rows/engine_test_support.hpp"

namespace brivel::chat {
namespace {

using namespace timeline_testing;  // NOLINT(google-build-using-namespace): test tables
using rows_testing::apply;
using rows_testing::describe;
using rows_testing::EngineFixture;
using rows_testing::joinedIDs;

struct EngineStep {
  enum class Kind { durable, live };
  Kind kind;
  agent::AgentEvent event;
  /// The frame's description, or "" for no frame.
  std::string frame;
  /// The rows the view holds afterwards.
  std::string rows;
};

EngineStep durable(agent::AgentEvent event, std::string frame, std::string rows) {
  return {EngineStep::Kind::durable, std::move(event), std::move(frame), std::move(rows)};
}
EngineStep live(agent::AgentEvent event, std::string frame, std::string rows) {
  return {EngineStep::Kind::live, std::move(event), std::move(frame), std::move(rows)};
}

// Two rows, so the user's message is row 1 and whatever the assistant adds first lands at row 2,
// ahead of the bottom tail.
const std::string kUser = "divider-0 msg-user-t1-content-user-user-t1-0";
// The id joins the "L" and "B" of a delta with '#'. A further delta for the same pair updates this
// row, while "L2" with "B" gets a row of its own.
const std::string kReply = "msg-assistant-t1-content-L#B";

// In a description, + lists inserted rows, - removed ones and u updated ones. In the aborted case
// the divider, the prompt and the tool card are rows 0 to 2, so the status row comes in as +[3]
// and the tail moves from 3 to 4. "none u[2]" keeps the list of rows as it is and gives row 2 new
// content.
TEST(ChatRenderEngine, RecordedConversationsGiveTheirRowsAndChangesStepByStep) {
  // These characters come twice, first as a streamed update and then as the tool's result; both
  // times the frame must touch the card's row alone.
  const std::string longOutput(200'000, 'x');
  const struct {
    const char* name;
    std::vector<EngineStep> steps;
  } cases[] = {
      {"prose reply",
       {durable(prompted("t1", {"Hi"}), "full", kUser + " bottom-tail"),
        live(contentDelta("t1", "L", "B", "Hel"), "+[2] -[]", kUser + " " + kReply + " bottom-tail"),
        live(contentDelta("t1", "L", "B", "lo"), "none u[2]", kUser + " " + kReply + " bottom-tail"),
        durable(textCompleted("t1", "L", "B", "Hello."), "none u[2]",
                kUser + " " + kReply + " bottom-tail"),
        durable(turnEnded("t1"), "none u[2]", kUser + " " + kReply + " bottom-tail")}},
      {"bash call with long output",
       {durable(prompted("t1", {"Run"}), "full", kUser + " bottom-tail"),
        live(toolStarted("t1", "c", "bash"), "+[2] -[]", kUser + " tool-c bottom-tail"),
        durable(toolCompleted("t1", "c", "bash", agent::JSONValue::object({{"command", "ls"}})),
                "none u[2]", kUser + " tool-c bottom-tail"),
        live(toolUpdated("c", agent::ToolCallUpdate::textDelta(longOutput)), "none u[2]",
             kUser + " tool-c bottom-tail"),
        durable(toolSucceeded("c", {longOutput}), "none u[2]", kUser + " tool-c bottom-tail"),
        // Sealing the message changes nothing a card shows.
        durable(turnEnded("t1"), "none", kUser + " tool-c bottom-tail")}},
      {"edit with a diff opens expanded",
       {durable(prompted("t1", {"Fix"}), "full", kUser + " bottom-tail"),
        live(toolStarted("t1", "c", std::nullopt), "+[2] -[]", kUser + " tool-c bottom-tail"),
        durable(toolCompleted("t1", "c", "edit",
                              agent::JSONValue::object({{"path", "a.txt"}, {"old", "x"}, {"new", "y"}})),
                "none u[2^]", kUser + " tool-c bottom-tail"),
        durable(toolSucceeded("c", {"--- a.txt\n+++ a.txt\n-x\n+y"}), "none u[2]",
                kUser + " tool-c bottom-tail")}},
      {"failed tool and an aborted turn",
       {durable(prompted("t1", {"Read"}), "full", kUser + " bottom-tail"),
        live(toolStarted("t1", "c", "read"), "+[2] -[]", kUser + " tool-c bottom-tail"),
        durable(toolFailed("c", agent::AgentFailure::internalError("no such file")), "none u[2]",
                kUser + " tool-c bottom-tail"),
        durable(turnEnded("t1", agent::TurnEndReason::aborted()), "+[3] -[]",
                kUser + " tool-c msg-assistant-t1-content-status-assistant-t1 bottom-tail")}},
      {"streaming reply with a tool call in the middle",
       {durable(prompted("t1", {"Look"}), "full", kUser + " bottom-tail"),
        live(contentDelta("t1", "L", "B", "Let me look"), "+[2] -[]",
             kUser + " " + kReply + " bottom-tail"),
        live(toolStarted("t1", "c", "read"), "+[3] -[]", kUser + " " + kReply + " tool-c bottom-tail"),
        live(toolUpdated("c", agent::ToolCallUpdate::textDelta("line")), "none u[3]",
             kUser + " " + kReply + " tool-c bottom-tail"),
        live(contentDelta("t1", "L2", "B", "Found"), "+[4] -[]",
             kUser + " " + kReply + " tool-c msg-assistant-t1-content-L2#B bottom-tail"),
        durable(turnEnded("t1"), "none u[2,4]",
                kUser + " " + kReply + " tool-c msg-assistant-t1-content-L2#B bottom-tail")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EngineFixture fixture;
    std::vector<ChatRowSnapshotPtr> view;
    // Numbers the durable entries e1, e2 and so on within a case, because an entry sent twice
    // makes no frame.
    int durableCount = 0;
    for (const auto& step : c.steps) {
      SCOPED_TRACE(step.frame);
      if (step.kind == EngineStep::Kind::durable) {
        fixture.engine->applyDurable(entry("e" + std::to_string(++durableCount), step.event),
                                     ChatScrollState::bottom(false));
      } else {
        fixture.engine->applyDelta(step.event, ChatScrollState::bottom(false));
      }
      const auto frames = fixture.frames();
      // Stops the test on a mismatch, since frames[0] is read next. An empty expectation means no
      // frame at all, unlike "none", which is a frame that leaves the list of rows alone.
      ASSERT_EQ(frames.size(), step.frame.empty() ? 0u : 1u);
      if (frames.empty()) continue;
      EXPECT_EQ(describe(frames[0]), step.frame);
      // The view carries over from step to step, because the indexes in a frame count from the
      // rows the previous frame left.
      apply(frames[0], view);
      EXPECT_EQ(joinedIDs(view), step.rows);
    }
  }
}

// Six calls follow the first frame and two of them make one: the new prompt and the end of an
// unknown turn. Those are numbered 2 and 3, so a call without a frame uses up no number.
TEST(ChatRenderEngine, NumbersFramesFromOneAndOnlyWhenItMakesOne) {
  EngineFixture fixture;
  // Even an empty history gives a frame, which takes number 1.
  fixture.engine->replaceAll({}, false, std::nullopt);
  auto frames = fixture.frames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].generation, 1u);

  const auto prompt = entry("e1", prompted("t1", {"Hi"}));
  fixture.engine->applyDurable(prompt, std::nullopt);
  fixture.engine->applyDurable(prompt, std::nullopt);  // a duplicate: no frame
  fixture.engine->setViewportHeight(500);
  fixture.engine->setWidth(1001);  // the same snapped width: no frame
  // No row belongs to this id, so there is nothing to toggle and no frame.
  fixture.engine->toggleToolExpansion(ChatActivityID("none"));
  fixture.engine->applyDelta(turnEnded("t9"), std::nullopt);  // changes no row, still a frame
  frames = fixture.frames();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].generation, 2u);
  EXPECT_EQ(frames[1].generation, 3u);
  EXPECT_EQ(describe(frames[1]), "none");
}

TEST(ChatRenderEngine, FirstFrameIsSentBeforeTheRowsAboveTheViewportAreLaidOut) {
  auto log = std::make_shared<rows_testing::FrameLog>();
  auto measurer = std::make_unique<rows_testing::FakeMeasurer>();
  // Taken before the measurer moves into the engine, which owns it from then on; the pointer is
  // good while the engine lives.
  const auto* counter = measurer.get();
  // The rows laid out when each frame left, read on the worker that lays them out.
  auto laidOut = std::make_shared<std::vector<int>>();
  ChatRenderEngine engine(
      1000, 4,
      [log, laidOut, counter](ChatFrame frame) {
        // One count is pushed per frame, in frame order, so front() belongs to frames[0] and
        // back() to the last frame.
        laidOut->push_back(counter->count);
        log->add(std::move(frame));
      },
      std::move(measurer), ChatTimelineReducer([] { return int64_t{1000}; }),
      ChatCalendar::fixedOffset({}));
  engine.setViewportHeight(100);
  std::vector<agent::AgentEventEntry> page;
  for (int index = 0; index < 19; ++index) {
    // Nineteen prompts of separate turns, one divider and the tail make the 21 rows expected at
    // the end.
    page.push_back(entry("e" + std::to_string(index), prompted("t" + std::to_string(index), {"x"})));
  }
  engine.replaceAll(page, false, ChatScrollState::bottom(false));
  // The flush must also cover the rows laid out in later steps, or the totals at the end would
  // fall short.
  engine.flush().get();
  const auto frames = log->take();
  ASSERT_GE(frames.size(), 2u);
  EXPECT_EQ(laidOut->front(), 4) << "the tail and three prompts cover 100 points; none above";
  EXPECT_EQ(describe(frames[0]), "full");
  EXPECT_EQ(frames[0].updates[0].table->rows().size(), 4u);
  EXPECT_EQ(frames[0].updates[0].viewport, ChatViewportUpdate{ChatScrollState::bottom(false)});
  // Every later frame inserts rows at the top, and asks the view for no scroll.
  std::vector<ChatRowSnapshotPtr> view;
  apply(frames[0], view);
  for (std::size_t index = 1; index < frames.size(); ++index) {
    SCOPED_TRACE(index);
    EXPECT_EQ(frames[index].generation, index + 1);
    const auto& table = frames[index].updates[0].table;
    ASSERT_TRUE(table);
    const auto* change = std::get_if<ChatTableUpdate::Incremental>(&table->value);
    ASSERT_TRUE(change);
    EXPECT_TRUE(change->removed.empty());
    // The first frame brought 4 rows, so the other 17 have to come in above them, starting at the
    // top each time.
    EXPECT_EQ(change->inserted.front(), 0);
    for (const auto& update : frames[index].updates) EXPECT_FALSE(update.viewport);
    apply(frames[index], view);
  }
  EXPECT_EQ(view.size(), 21u);
  // With 21 layouts for 21 rows, no row was laid out twice.
  EXPECT_EQ(laidOut->back(), 21);
}

TEST(ChatRenderEngine, ReplacingTheHistoryForgetsToolChoicesAndPrependingKeepsThem) {
  EngineFixture fixture;
  const std::vector<agent::AgentEventEntry> page = {
      entry("e1", prompted("t1", {"Fix"})),
      entry("e2", toolStarted("t1", "c", "edit")),
  };
  // Takes the waiting frames and replays them on an empty view, so it suits a moment when the
  // first of them is a full frame. A result of 0 means no card was found.
  const auto cardHeight = [&] {
    const auto frames = fixture.frames();
    std::vector<ChatRowSnapshotPtr> view;
    for (const auto& frame : frames) apply(frame, view);
    for (const auto& row : view) {
      if (row->id.raw() == "tool-c") return row->heightValue;
    }
    return 0.0;
  };
  fixture.engine->replaceAll(page, false, std::nullopt);
  EXPECT_EQ(cardHeight(), 90);
  fixture.engine->replaceAll(page, false, std::nullopt);
  // An edit card starts open, so this toggle collapses it. It is row 2, after the divider and the
  // prompt.
  fixture.engine->toggleToolExpansion(ChatActivityID("c"));
  fixture.engine->prependEarlier({}, true, ChatScrollState::saveVisible(ChatSavingSide::upper(), false));
  auto frames = fixture.frames();
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(describe(frames[1]), "none u[2^]");
  EXPECT_EQ(describe(frames[2]), "+[0] -[]") << "the hole appears; the card stays collapsed";
  // The hole leaves row 0 and the card moves from row 3 back to row 2. The removed index counts
  // rows before the change and the updated one rows after it.
  fixture.engine->replaceAll(page, false, std::nullopt);
  frames = fixture.frames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(describe(frames[0]), "+[] -[0] u[2^]") << "the hole goes; the card opens again";
}

TEST(ChatRenderEngine, DeltasWaitingInTheQueueFoldIntoOneFrame) {
  std::promise<void> release;
  // A shared future can be copied into the sink, where a plain one could not.
  auto released = release.get_future().share();
  auto log = std::make_shared<rows_testing::FrameLog>();
  // Declared before the engine because the reducer's clock holds a reference to it. The value
  // grows with each reading.
  int64_t now = 1000;
  ChatRenderEngine engine(
      1000, 0,
      [log, released](ChatFrame frame) {
        // Read before the frame is moved into the log.
        const bool isFirst = frame.generation == 1;
        log->add(std::move(frame));
        if (isFirst) released.wait();  // holds the worker while the deltas queue up
      },
      std::make_unique<rows_testing::FakeMeasurer>(), ChatTimelineReducer([&now] { return now++; }),
      ChatCalendar::fixedOffset({}));
  engine.applyDurable(entry("e1", prompted("t1", {"Hi"})), std::nullopt);
  engine.applyDelta(contentDelta("t1", "L", "B", "a"), std::nullopt);
  engine.applyDelta(contentDelta("t1", "L", "B", "b"), std::nullopt);
  engine.applyDelta(contentDelta("t1", "L", "B", "c"), ChatScrollState::bottom(true));
  // Has to come after the last delta is queued, so that all three wait together, and before the
  // flush, which would otherwise wait on a held worker.
  release.set_value();
  engine.flush().get();
  const auto frames = log->take();
  // Without folding, the three deltas would make a frame each, four in all.
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[1].generation, 2u);
  EXPECT_EQ(describe(frames[1]), "+[2] -[]");
  // The scroll request came with the third delta alone, and the folded frame must still carry it.
  EXPECT_EQ(frames[1].updates[0].viewport, ChatViewportUpdate{ChatScrollState::bottom(true)});
}

}  // namespace
}  // namespace brivel::chat
