#include "agent/loop/tool_update_mailbox.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/utf8_sequence.hpp"

namespace brivel::agent {
namespace {

std::string describe(const AgentToolUpdate& update) {
  if (const auto* text = update.getIf<AgentToolUpdate::TextDelta>()) return "text " + text->text;
  if (const auto* status = update.getIf<AgentToolUpdate::Status>()) {
    return "status " + status->text;
  }
  const auto* progress = update.getIf<AgentToolUpdate::Progress>();
  return "progress " + std::to_string(progress->completed) + "/" +
         (progress->total ? std::to_string(*progress->total) : "?");
}

std::vector<std::string> describe(const std::vector<AgentToolUpdate>& updates) {
  std::vector<std::string> described;
  for (const auto& update : updates) described.push_back(describe(update));
  return described;
}

TEST(ToolUpdateMailbox, GivesEveryUpdateAsReportedInTheOrderReported) {
  ToolUpdateMailbox mailbox;
  mailbox.post(AgentToolUpdate::status("A"));
  mailbox.post(AgentToolUpdate::textDelta("x"));
  mailbox.post(AgentToolUpdate::status("B"));
  mailbox.post(AgentToolUpdate::progress(1, 10));
  mailbox.post(AgentToolUpdate::textDelta(""));
  mailbox.post(AgentToolUpdate::textDelta("y"));
  mailbox.post(AgentToolUpdate::progress(2, std::nullopt));
  const auto rest = mailbox.closeAndTakeRest();
  mailbox.post(AgentToolUpdate::textDelta("after close"));

  // Output that follows waiting output joins it; every kind keeps its place.
  EXPECT_EQ(describe(rest), (std::vector<std::string>{"status A", "text x", "status B",
                                                      "progress 1/10", "text y",
                                                      "progress 2/?"}));
  EXPECT_TRUE(mailbox.take().empty());
}

// Past the bound the oldest waiting updates go; what is left is the newest, in order.
TEST(ToolUpdateMailbox, WaitingUpdatesKeepTheNewestWithinTheBound) {
  ToolUpdateMailbox mailbox;
  std::vector<std::string> posted;
  for (int index = 0; index < 100'000; ++index) {
    // Output that follows waiting output joins it.
    if (index % 7 > 1) {
      posted.back() += std::to_string(index) + "\n";
    } else {
      posted.push_back(index % 7 == 0 ? "status " + std::to_string(index)
                                      : "text " + std::to_string(index) + "\n");
    }
    if (index % 7 == 0) {
      mailbox.post(AgentToolUpdate::status(std::to_string(index)));
    } else {
      mailbox.post(AgentToolUpdate::textDelta(std::to_string(index) + "\n"));
    }
  }
  const auto taken = describe(mailbox.take());
  std::size_t bytes = 0;
  for (const auto& update : taken) {
    bytes += ToolUpdateMailbox::kUpdateOverheadBytes + update.size() - update.find(' ') - 1;
  }
  EXPECT_LE(bytes, ToolUpdateMailbox::kMaxWaitingBytes);
  EXPECT_GT(bytes, ToolUpdateMailbox::kMaxWaitingBytes / 2);
  ASSERT_FALSE(taken.empty());
  EXPECT_TRUE(std::equal(taken.rbegin(), taken.rend(), posted.rbegin()));
}

TEST(ToolUpdateMailbox, TextLargerThanTheBoundKeepsItsEndFromACharacterBoundary) {
  ToolUpdateMailbox mailbox;
  mailbox.post(AgentToolUpdate::status("before"));
  // Three-byte characters, so a cut by bytes alone would split one.
  std::string posted;
  for (int index = 0; index < 400'000; ++index) posted += "\u20ac" + std::to_string(index % 10);
  mailbox.post(AgentToolUpdate::textDelta(posted));
  const auto taken = mailbox.take();
  // The status is the tool's current one: the output gives way.
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(describe(taken[0]), "status before");
  const auto& text = taken[1].getIf<AgentToolUpdate::TextDelta>()->text;
  const auto statusBytes = ToolUpdateMailbox::kUpdateOverheadBytes + 6;
  EXPECT_LE(statusBytes + text.size() + ToolUpdateMailbox::kUpdateOverheadBytes,
            ToolUpdateMailbox::kMaxWaitingBytes);
  EXPECT_GE(statusBytes + text.size() + ToolUpdateMailbox::kUpdateOverheadBytes + 3,
            ToolUpdateMailbox::kMaxWaitingBytes);
  EXPECT_FALSE(platform::isUtf8ContinuationByte(text.front()));
  EXPECT_TRUE(posted.ends_with(text));
}

// An update arriving behind output that fills the bound takes only the excess from the oldest
// output's beginning, never the whole of it.
TEST(ToolUpdateMailbox, UpdateOverTheBoundTakesOnlyTheExcessFromTheOldestOutput) {
  constexpr auto kOverhead = ToolUpdateMailbox::kUpdateOverheadBytes;
  constexpr auto kWaitingBound = ToolUpdateMailbox::kMaxWaitingBytes;
  // Two-byte characters: a cut by bytes alone could split one.
  std::string output;
  while (output.size() + kOverhead < kWaitingBound) output += "\u00e9";
  output.resize(kWaitingBound - kOverhead);
  const struct {
    const char* name;
    std::vector<AgentToolUpdate> posted;
    // What the output gains by joining, and the updates after it.
    std::string joined;
    std::vector<std::string> expectedAfter;
    // Bytes the output loses from its beginning.
    std::size_t expectedCut;
  } cases[] = {
      {"a status", {AgentToolUpdate::status("s")}, "", {"status s"}, kOverhead + 1},
      {"a progress", {AgentToolUpdate::progress(1, 2)}, "", {"progress 1/2"}, kOverhead},
      {"a status, then output behind it",
       {AgentToolUpdate::status("s"), AgentToolUpdate::textDelta("z")},
       "",
       {"status s", "text z"},
       2 * kOverhead + 2},
      {"more output, which joins it", {AgentToolUpdate::textDelta("zz")}, "zz", {}, 2},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    ToolUpdateMailbox mailbox;
    mailbox.post(AgentToolUpdate::textDelta(output));
    for (const auto& update : testCase.posted) mailbox.post(update);
    const auto taken = describe(mailbox.closeAndTakeRest());
    ASSERT_EQ(taken.size(), testCase.expectedAfter.size() + 1);
    const auto whole = "text " + output + testCase.joined;
    const auto kept = taken[0].substr(5);
    // The cut moves on to the next character boundary: one byte at most here.
    EXPECT_GE(kept.size() + testCase.expectedCut + 5, whole.size() - 1);
    EXPECT_LE(kept.size() + testCase.expectedCut + 5, whole.size());
    EXPECT_FALSE(platform::isUtf8ContinuationByte(kept.front()));
    EXPECT_TRUE(whole.ends_with(kept));
    EXPECT_EQ(std::vector<std::string>(taken.begin() + 1, taken.end()), testCase.expectedAfter);
  }
}

// A status or progress report waiting ahead of output that passes the bound is the tool's
// state now: it used to go whole, so a listener held up while a tool posted its status and then
// more than the bound of output never learnt that status. Only one that a newer one of its
// kind replaces goes; output is cut before the newest status is.
TEST(ToolUpdateMailbox, TheNewestStatusAndProgressOutlastOutputPastTheBound) {
  const std::string output(600 * 1024, 'x');
  const std::string longStatus(ToolUpdateMailbox::kMaxWaitingBytes + 1000, 's');
  // Output and long statuses by kind alone: their texts are cut.
  const auto summary = [](const AgentToolUpdate& update) {
    const auto described = describe(update);
    return described.size() > 100 ? described.substr(0, described.find(' ')) : described;
  };
  const struct {
    const char* name;
    std::vector<AgentToolUpdate> posted;
    std::vector<std::string> expected;
  } cases[] = {
      {"a status, then output",
       {AgentToolUpdate::status("building"), AgentToolUpdate::textDelta(output),
        AgentToolUpdate::textDelta(output)},
       {"status building", "text"}},
      {"a progress report, then output",
       {AgentToolUpdate::progress(1, 3), AgentToolUpdate::textDelta(output),
        AgentToolUpdate::textDelta(output)},
       {"progress 1/3", "text"}},
      {"replaced ones first",
       {AgentToolUpdate::status("A"), AgentToolUpdate::progress(1, 3),
        AgentToolUpdate::textDelta(output), AgentToolUpdate::status("B"),
        AgentToolUpdate::progress(2, 3), AgentToolUpdate::textDelta(output)},
       {"text", "status B", "progress 2/3", "text"}},
      {"output between the newest status and output past the bound",
       {AgentToolUpdate::textDelta(output), AgentToolUpdate::status("B"),
        AgentToolUpdate::textDelta(output), AgentToolUpdate::textDelta(output)},
       {"status B", "text"}},
      {"a status over the bound on its own",
       {AgentToolUpdate::progress(1, 3), AgentToolUpdate::status(longStatus)},
       {"progress 1/3", "status"}},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    ToolUpdateMailbox mailbox;
    for (const auto& update : testCase.posted) mailbox.post(update);
    const auto taken = mailbox.closeAndTakeRest();
    std::vector<std::string> summaries;
    std::size_t bytes = 0;
    for (const auto& update : taken) {
      summaries.push_back(summary(update));
      const auto described = describe(update);
      bytes += ToolUpdateMailbox::kUpdateOverheadBytes +
               (update.kind() == AgentToolUpdate::Kind::progress
                    ? 0
                    : described.size() - described.find(' ') - 1);
    }
    EXPECT_EQ(summaries, testCase.expected);
    EXPECT_LE(bytes, ToolUpdateMailbox::kMaxWaitingBytes);
    EXPECT_GT(bytes, ToolUpdateMailbox::kMaxWaitingBytes - 1024);
  }
}

// The starter here runs its taker on the posting thread: it takes until the mailbox is empty,
// which ends it, so the next update needs a start of its own.
TEST(ToolUpdateMailbox, StartsATakerOnlyWhileUpdatesWaitAndNoneIsAtWork) {
  struct Case {
    const char* name;
    bool drains;
    int postsBeforeStart;
    int postsAfterStart;
    bool closesFirst;
    int expectedStarts;
  };
  const Case cases[] = {
      {"nothing reported", true, 0, 0, false, 0},
      {"each report after the last was taken", true, 0, 2, false, 2},
      {"reported before the start is set", true, 2, 1, false, 2},
      {"reported only after the close", true, 0, 2, true, 0},
      {"a taker still at work", false, 1, 3, false, 1},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    const auto mailbox = std::make_shared<ToolUpdateMailbox>();
    int starts = 0;
    std::string taken;
    std::string posted;
    const auto post = [&](const std::string& text) {
      mailbox->post(AgentToolUpdate::textDelta(text));
      if (!testCase.closesFirst) posted += text;
    };
    for (int index = 0; index < testCase.postsBeforeStart; ++index) post("early");
    mailbox->startTakerWhenUpdateWaits([&](std::shared_ptr<ToolUpdateMailbox> waiting) {
      EXPECT_EQ(waiting, mailbox);
      ++starts;
      if (!testCase.drains) return;
      for (auto updates = waiting->take(); !updates.empty(); updates = waiting->take()) {
        for (const auto& update : updates) taken += update.getIf<AgentToolUpdate::TextDelta>()->text;
      }
    });
    if (testCase.closesFirst) (void)mailbox->closeAndTakeRest();
    for (int index = 0; index < testCase.postsAfterStart; ++index) post("later");
    if (!testCase.closesFirst) {
      for (const auto& update : mailbox->closeAndTakeRest()) {
        taken += update.getIf<AgentToolUpdate::TextDelta>()->text;
      }
    }
    EXPECT_EQ(starts, testCase.expectedStarts);
    EXPECT_EQ(taken, posted);
  }
}

TEST(ToolUpdateMailbox, UpdatesWaitForTheCloseWhenNoTakerCanStart) {
  const auto mailbox = std::make_shared<ToolUpdateMailbox>();
  mailbox->startTakerWhenUpdateWaits(
      [](std::shared_ptr<ToolUpdateMailbox>) { throw std::runtime_error("no thread"); });
  mailbox->post(AgentToolUpdate::textDelta("a"));
  mailbox->post(AgentToolUpdate::textDelta("b"));
  EXPECT_EQ(describe(mailbox->closeAndTakeRest()), (std::vector<std::string>{"text ab"}));
}

// The start may run on the tool's thread while the loop closes the mailbox; the forwarder it
// reaches is destroyed once the close has returned, so the close must wait for it.
TEST(ToolUpdateMailboxThreads, CloseWaitsForATakerStillBeingStarted) {
  for (int round = 0; round < 20; ++round) {
    const auto mailbox = std::make_shared<ToolUpdateMailbox>();
    std::atomic<bool> isStarting{false};
    std::atomic<bool> hasStarted{false};
    mailbox->startTakerWhenUpdateWaits([&](std::shared_ptr<ToolUpdateMailbox>) {
      isStarting = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      hasStarted = true;
    });
    std::jthread tool([&] { mailbox->post(AgentToolUpdate::textDelta("x")); });
    while (!isStarting) std::this_thread::yield();
    const auto rest = mailbox->closeAndTakeRest();
    EXPECT_TRUE(hasStarted);
    ASSERT_EQ(rest.size(), 1u);
  }
}

// Takers end whenever the mailbox runs dry, so two producers keep starting new ones, a start
// may still be running when its taker has ended and another begins, and the close comes in the
// middle: each producer's text still arrives whole and in order, and nothing is reached after
// the close has returned.
TEST(ToolUpdateMailboxThreads, TakersStartedByTwoProducersDeliverEachTextInOrder) {
  const auto mailbox = std::make_shared<ToolUpdateMailbox>();
  std::mutex mutex;
  std::condition_variable delivered;
  std::string received;              // guarded by mutex
  std::vector<std::jthread> takers;  // guarded by mutex
  auto isClosed = std::make_shared<std::atomic<bool>>(false);
  mailbox->startTakerWhenUpdateWaits([&, isClosed](std::shared_ptr<ToolUpdateMailbox> taking) {
    EXPECT_FALSE(*isClosed);
    std::scoped_lock lock(mutex);
    takers.emplace_back([&, taking] {
      for (auto updates = taking->take(); !updates.empty(); updates = taking->take()) {
        {
          std::scoped_lock receivedLock(mutex);
          for (const auto& update : updates) {
            received += update.getIf<AgentToolUpdate::TextDelta>()->text;
          }
        }
        delivered.notify_all();
      }
    });
  });
  const auto produce = [&](char name, std::string& expected) {
    for (int index = 0; index < 5'000; ++index) {
      const auto piece = name + std::to_string(index) + "\n";
      expected += piece;
      mailbox->post(AgentToolUpdate::textDelta(piece));
    }
  };
  std::string expectedA;
  std::string expectedB;
  {
    std::jthread a([&] { produce('a', expectedA); });
    std::jthread b([&] { produce('b', expectedB); });
  }
  // A taker is at work by now, as updates wait; the close must not come before its first
  // take, or everything goes to the closer and no taker is tested.
  {
    std::unique_lock lock(mutex);
    delivered.wait(lock, [&] { return !received.empty(); });
  }
  std::string rest;
  for (const auto& update : mailbox->closeAndTakeRest()) {
    rest += update.getIf<AgentToolUpdate::TextDelta>()->text;
  }
  *isClosed = true;
  std::vector<std::jthread> ended;
  {
    std::scoped_lock lock(mutex);
    ended = std::move(takers);
  }
  ended.clear();
  // Pieces of the two producers interleave; each one's own stay in order.
  const auto linesOf = [](const std::string& text, char name) {
    std::string lines;
    for (std::size_t start = 0; start < text.size();) {
      const auto end = text.find('\n', start) + 1;
      if (text[start] == name) lines.append(text, start, end - start);
      start = end;
    }
    return lines;
  };
  EXPECT_EQ(linesOf(received + rest, 'a'), expectedA);
  EXPECT_EQ(linesOf(received + rest, 'b'), expectedB);
}

}  // namespace
}  // namespace brivel::agent
