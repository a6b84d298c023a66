/*
 * Exercises a publisher that appends durable events to a log and then hands them to subscribers,
 * while live events go straight out. The tests subscribe to a broadcaster first, publish, call
 * finish, and only then drain the stream, comparing what arrived with what the in-memory log
 * holds. That log numbers entries, links each to a parent and can fail a single append or a whole
 * batch. The cases cover single events, mixed runs, a null log, storage failures and several
 * threads publishing at once.
 */
#include "agent/harness/public_event_publisher.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <utility>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "agent/errors/agent_error.hpp"
#include "agent/errors/storage_failure.hpp"

namespace brivel::agent {
namespace {

// Keeps appended entries in memory, chained under the previous one; can be told to fail.
class MemoryEventLogForPublisher final : public AgentEventLog {
 public:
  // Both failure checks come before any change, so an append that throws leaves the entries and
  // the leaf as they were. Without a parentId the entry goes under the current leaf, and either
  // way the new entry becomes the leaf.
  AgentEventEntry append(AgentEvent event,
                         const std::optional<AgentEventID>& parentId) override {
    std::scoped_lock lock(mutex_);
    if (failAppends || (failingEvent && event == *failingEvent)) {
      throw std::runtime_error("disk full");
    }
    AgentEventEntry entry;
    // Entries are never removed from the log, so the size before the push is a fresh number: the
    // first entry is e0, the next e1.
    entry.id = AgentEventID("e" + std::to_string(entries_.size()));
    entry.parentId = parentId ? parentId : leaf_;
    entry.event = std::move(event);
    entries_.push_back(entry);
    leaf_ = entry.id;
    return entry;
  }
  // Walks parent links back from `branch`, so entries on other branches are skipped, and returns
  // at most `count` entries, oldest first. A count of zero or less gives an empty result, and an
  // unknown id ends the walk without an error.
  std::vector<AgentEventEntry> loadLatestDurables(const AgentEventID& branch,
                                                  int64_t count) override {
    std::scoped_lock lock(mutex_);
    std::vector<AgentEventEntry> newestFirst;
    std::optional<AgentEventID> next = branch;
    // cmp_less compares the unsigned size with the signed count by value; a plain `<` could turn a
    // negative count into a huge one.
    while (next && std::cmp_less(newestFirst.size(), count)) {
      const auto found = std::find_if(entries_.begin(), entries_.end(),
                                      [&](const AgentEventEntry& entry) { return entry.id == *next; });
      if (found == entries_.end()) break;
      newestFirst.push_back(*found);
      next = found->parentId;
    }
    return {newestFirst.rbegin(), newestFirst.rend()};
  }
  std::vector<AgentEventEntry> loadDurablesBefore(const AgentEventID&, int64_t) override {
    return {};
  }
  std::optional<AgentEventID> currentLeaf() override {
    std::scoped_lock lock(mutex_);
    return leaf_;
  }
  void setCurrentLeaf(const std::optional<AgentEventID>& leaf) override {
    std::scoped_lock lock(mutex_);
    leaf_ = leaf;
  }

  // Records the batch size before it may refuse, so refused batches are counted too. The inner
  // block releases the mutex before the base call, because append takes the same non-recursive
  // mutex and would deadlock if reached with it held.
  std::vector<AgentEventEntry> appendAll(std::vector<AgentEvent> events) override {
    {
      std::scoped_lock lock(mutex_);
      batchSizes_.push_back(events.size());
      if (refuseBatches) throw std::runtime_error("batch refused");
    }
    return AgentEventLog::appendAll(std::move(events));
  }

  std::vector<std::size_t> batchSizes() {
    std::scoped_lock lock(mutex_);
    return batchSizes_;
  }

  std::vector<AgentEventEntry> entries() {
    std::scoped_lock lock(mutex_);
    return entries_;
  }

  // The switches are read under the mutex but set without it, so set them before any other thread
  // uses the log.
  bool failAppends = false;
  // Fails the append of this one event.
  std::optional<AgentEvent> failingEvent;
  // Fails every batch before storing any of it, as a log that writes a batch whole does.
  bool refuseBatches = false;

 private:
  std::mutex mutex_;
  std::vector<AgentEventEntry> entries_;
  std::vector<std::size_t> batchSizes_;
  // Empty until the first append, so that a first entry given no parent has none.
  std::optional<AgentEventID> leaf_;
};

// The turn text is what tells one event from another when the tests compare events.
AgentEvent durableEvent(const std::string& turn) {
  return AgentEvent::turnEnded(TurnEnded{TurnID(turn), {}});
}

AgentEvent liveEvent(const std::string& turn) {
  return AgentEvent::turnStarted(TurnStarted{TurnID(turn)});
}

TEST(PublicEventPublisher, DurableEventsAreStoredBeforeTheyAreBroadcast) {
  auto log = std::make_shared<MemoryEventLogForPublisher>();
  EventBroadcaster broadcaster;
  PublicEventPublisher publisher(log, broadcaster);
  auto stream = broadcaster.subscribe();

  const auto storedId = publisher.publish(durableEvent("t1"));
  EXPECT_EQ(publisher.publish(liveEvent("t2")), std::nullopt);
  broadcaster.finish();

  // Two events were published but one entry is stored: the live one never reaches the log.
  ASSERT_EQ(log->entries().size(), 1u);
  EXPECT_EQ(storedId, std::optional(log->entries()[0].id));
  const auto durable = stream.receive();
  ASSERT_TRUE(durable && durable->entryIf());
  EXPECT_EQ(*durable->entryIf(), log->entries()[0]);
  const auto delta = stream.receive();
  ASSERT_TRUE(delta && !delta->entryIf());
  EXPECT_EQ(delta->event(), liveEvent("t2"));
}

// A null log is a valid setup: a durable event is still delivered, but with no entry attached and
// no id returned.
TEST(PublicEventPublisher, WithoutALogDurableEventsGoOutAsDeltas) {
  EventBroadcaster broadcaster;
  PublicEventPublisher publisher(nullptr, broadcaster);
  auto stream = broadcaster.subscribe();
  EXPECT_EQ(publisher.publish(durableEvent("t1")), std::nullopt);
  const auto item = stream.receive();
  ASSERT_TRUE(item.has_value());
  EXPECT_EQ(item->entryIf(), nullptr);
  EXPECT_EQ(item->event(), durableEvent("t1"));
}

TEST(PublicEventPublisher, FailedAppendEmitsNothingAndReportsAStorageFailure) {
  auto log = std::make_shared<MemoryEventLogForPublisher>();
  log->failAppends = true;
  EventBroadcaster broadcaster;
  PublicEventPublisher publisher(log, broadcaster);
  auto stream = broadcaster.subscribe();
  // Caught by hand rather than with EXPECT_THROW, because the checks go into the nested storage
  // failure and its text.
  try {
    (void)publisher.publish(durableEvent("t1"));
    FAIL() << "a failed append must fail the publish";
  } catch (const AgentError& error) {
    const auto* storage = error.getIf<StorageFailure>();
    ASSERT_NE(storage, nullptr);
    const auto* written = storage->getIf<StorageFailure::WriteFailed>();
    ASSERT_NE(written, nullptr);
    EXPECT_EQ(written->path, "AgentEventLog");
    EXPECT_EQ(written->reason, "append failed: disk full");
  }
  // Of several events, those before the failed run go out; the run and what follows do not.
  EXPECT_THROW((void)publisher.publishAll({liveEvent("a"), durableEvent("b"), liveEvent("c")}),
               AgentError);
  broadcaster.finish();
  const auto first = stream.receive();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->event(), liveEvent("a"));
  // The first item was "a", so the failed publish of t1 sent nothing, and the stream ending here
  // shows that neither "b" nor "c" went out.
  EXPECT_EQ(stream.receive(), std::nullopt);
}

// Several events at once: each run of durable events is one call of the log, and subscribers
// see every event in the order given, each durable one as the entry stored.
TEST(PublicEventPublisher, EventsPublishedTogetherKeepTheirOrderAndStoreEachRunAtOnce) {
  auto log = std::make_shared<MemoryEventLogForPublisher>();
  EventBroadcaster broadcaster;
  PublicEventPublisher publisher(log, broadcaster);
  auto stream = broadcaster.subscribe();

  const auto last = publisher.publishAll(
      {durableEvent("a"), durableEvent("b"), liveEvent("c"), durableEvent("d"), liveEvent("e")});
  EXPECT_EQ(publisher.publishAll({liveEvent("f")}), std::nullopt);
  broadcaster.finish();

  // "a" and "b" form one run, "c" breaks it, and "d" is a run of one; the live events "e" and "f"
  // cause no call.
  EXPECT_EQ(log->batchSizes(), (std::vector<std::size_t>{2, 1}));
  const auto entries = log->entries();
  ASSERT_EQ(entries.size(), 3u);
  // The id returned is that of the last durable event, "d", even though the live "e" follows it.
  EXPECT_EQ(last, std::optional(entries[2].id));
  std::vector<AgentEvent> received;
  std::vector<AgentEventEntry> receivedEntries;
  while (auto item = stream.receive()) {
    received.push_back(item->event());
    if (item->entryIf()) receivedEntries.push_back(*item->entryIf());
  }
  EXPECT_EQ(received, (std::vector{durableEvent("a"), durableEvent("b"), liveEvent("c"),
                                   durableEvent("d"), liveEvent("e"), liveEvent("f")}));
  EXPECT_EQ(receivedEntries, entries);
}

// A batch that fails falls back to one append per event the log did not keep: the events
// before one that fails are stored once and broadcast, in order, and nothing from there on.
TEST(PublicEventPublisher, FailedBatchKeepsTheEventsBeforeTheOneThatFails) {
  struct Case {
    const char* name;
    bool refuseBatches;  // else the batch keeps what it stored before the failing event
    std::optional<std::string> failing;
    std::vector<std::string> kept;
  };
  // In the third case the batch stores "a" and then throws at "b". The retry has to notice that
  // "a" is already there, or it would be stored twice.
  const Case cases[] = {
      {"batch refused whole, every event fine", true, std::nullopt, {"a", "b", "c"}},
      {"batch refused whole, the second fails", true, "b", {"a"}},
      {"batch keeps its prefix, the second fails", false, "b", {"a"}},
      {"batch refused whole, the first fails", true, "a", {}},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    auto log = std::make_shared<MemoryEventLogForPublisher>();
    (void)log->append(durableEvent("before"), std::nullopt);
    log->refuseBatches = testCase.refuseBatches;
    if (testCase.failing) log->failingEvent = durableEvent(*testCase.failing);
    EventBroadcaster broadcaster;
    PublicEventPublisher publisher(log, broadcaster);
    auto stream = broadcaster.subscribe();

    std::optional<AgentEventID> last;
    bool failed = false;
    try {
      last = publisher.publishAll(
          {liveEvent("x"), durableEvent("a"), durableEvent("b"), durableEvent("c")});
    } catch (const AgentError&) {
      failed = true;
    }
    broadcaster.finish();

    EXPECT_EQ(failed, testCase.failing.has_value());
    auto entries = log->entries();
    // Drops the "before" entry, which was appended directly to the log and so was never broadcast.
    entries.erase(entries.begin());
    std::vector<AgentEvent> expected;
    for (const auto& turn : testCase.kept) expected.push_back(durableEvent(turn));
    std::vector<AgentEvent> stored;
    for (const auto& entry : entries) stored.push_back(entry.event);
    EXPECT_EQ(stored, expected);
    // `last` is assigned only when publishAll returns, and success keeps three entries, so back()
    // is valid here.
    if (!failed) {
      EXPECT_EQ(last, std::optional(entries.back().id));
    }

    auto item = stream.receive();
    ASSERT_TRUE(item.has_value());
    EXPECT_EQ(item->event(), liveEvent("x"));
    std::vector<AgentEventEntry> received;
    while ((item = stream.receive())) received.push_back(*item->entryIf());
    EXPECT_EQ(received, entries);
  }
}

// Storing and broadcasting must act as one step across threads: if one thread stored e5 and
// another stored e6 and broadcast it first, the two id lists would differ.
TEST(PublicEventPublisherThreads, BroadcastOrderIsTheLogOrder) {
  constexpr int kPublishingThreads = 4;
  constexpr int kEventsPerThread = 100;
  auto log = std::make_shared<MemoryEventLogForPublisher>();
  EventBroadcaster broadcaster;
  PublicEventPublisher publisher(log, broadcaster);
  auto stream = broadcaster.subscribe();
  {
    // The jthreads join when this block closes, so every publish has returned before finish is
    // called.
    std::vector<std::jthread> publishers;
    for (int thread = 0; thread < kPublishingThreads; ++thread) {
      // `thread` is captured by value because the loop goes on changing it; the publisher outlives
      // the joined threads, so a reference is enough.
      publishers.emplace_back([&publisher, thread] {
        for (int event = 0; event < kEventsPerThread; ++event) {
          (void)publisher.publish(durableEvent(std::to_string(thread)));
        }
      });
    }
  }
  broadcaster.finish();
  std::vector<AgentEventID> received;
  while (auto item = stream.receive()) received.push_back(item->entryIf()->id);
  std::vector<AgentEventID> stored;
  for (const auto& entry : log->entries()) stored.push_back(entry.id);
  ASSERT_EQ(stored.size(), std::size_t{kPublishingThreads * kEventsPerThread});
  EXPECT_EQ(received, stored);
}

}  // namespace
}  // namespace brivel::agent
