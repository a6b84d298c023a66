/*
 * Checks that a broadcaster hands durable entries and deltas to its subscribers in one order, and
 * what happens when a stream is dropped, falls behind or is finished. The helpers number the
 * items, so a list of labels shows both what arrived and in which order. Receiving waits until an
 * item comes or the stream ends, so a test on one thread has to call finish() before it drains a
 * stream. The last two tests run emitters and readers at the same time and rely on scopes to join
 * their threads in the right order.
 */
#include "agent/harness/event_broadcaster.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "agent/harness/event_stream_overflow.hpp"

namespace brivel::agent {
namespace {

// Deltas carry TurnStarted because the label code reads that type without a null check; another
// event sent as a delta would break it.
AgentEvent numberedDelta(int number) {
  return AgentEvent::turnStarted(TurnStarted{TurnID("t" + std::to_string(number))});
}

// Only the id matters to the labels. The event is a TurnEnded, unlike that of a delta.
AgentEventEntry numberedEntry(int number) {
  AgentEventEntry entry;
  entry.id = AgentEventID("e" + std::to_string(number));
  entry.event = AgentEvent::turnEnded(TurnEnded{TurnID("t" + std::to_string(number)), {}});
  return entry;
}

// "e<n>" for a durable item, "t<n>" for a delta, in order, until the stream ends.
std::vector<std::string> drainLabels(EventBroadcaster::Stream& stream) {
  std::vector<std::string> labels;
  // If the stream has overflowed, receive throws EventStreamOverflow after the queued items, and
  // the exception leaves this function without the labels gathered so far.
  while (auto item = stream.receive()) {
    if (const auto* entry = item->entryIf()) {
      labels.push_back(entry->id.rawValue);
    } else {
      labels.push_back(item->event().getIf<TurnStarted>()->turnId.rawValue);
    }
  }
  return labels;
}

TEST(EventBroadcaster, SubscribersGetLaterItemsInEmitOrder) {
  EventBroadcaster broadcaster;
  broadcaster.emitDelta(numberedDelta(0));  // nobody listens: nothing happens
  auto first = broadcaster.subscribe();
  broadcaster.emitDelta(numberedDelta(1));
  // Subscribed between items 1 and 2, so this stream never sees t1.
  auto second = broadcaster.subscribe();
  broadcaster.emitDurable(numberedEntry(2));
  broadcaster.emitDelta(numberedDelta(3));
  EXPECT_EQ(broadcaster.subscriberCount(), 2u);
  // Items already queued stay readable after this call; it only sets where the streams end.
  broadcaster.finish();
  EXPECT_EQ(drainLabels(first), (std::vector<std::string>{"t1", "e2", "t3"}));
  EXPECT_EQ(drainLabels(second), (std::vector<std::string>{"e2", "t3"}));
}

TEST(EventBroadcaster, DroppedStreamIsForgottenAndLaterEmitsStillWork) {
  EventBroadcaster broadcaster;
  auto kept = broadcaster.subscribe();
  {
    auto dropped = broadcaster.subscribe();
    broadcaster.emitDelta(numberedDelta(1));
  }
  // The count has fallen although nothing was emitted since the stream went, and an item was still
  // unread in it.
  EXPECT_EQ(broadcaster.subscriberCount(), 1u);
  broadcaster.emitDelta(numberedDelta(2));
  broadcaster.finish();
  EXPECT_EQ(drainLabels(kept), (std::vector<std::string>{"t1", "t2"}));
}

TEST(EventBroadcaster, FinishEndsStreamsAndLeavesTheBroadcasterUsable) {
  EventBroadcaster broadcaster;
  auto before = broadcaster.subscribe();
  broadcaster.emitDelta(numberedDelta(1));
  broadcaster.finish();
  // A second call finds no subscribers and must change nothing.
  broadcaster.finish();
  EXPECT_EQ(broadcaster.subscriberCount(), 0u);
  // Falls between the finished stream and the next subscription, so neither list below has t2.
  broadcaster.emitDelta(numberedDelta(2));
  auto after = broadcaster.subscribe();
  broadcaster.emitDelta(numberedDelta(3));
  EXPECT_EQ(drainLabels(before), (std::vector<std::string>{"t1"}));
  broadcaster.finish();
  EXPECT_EQ(drainLabels(after), (std::vector<std::string>{"t3"}));
}

TEST(EventBroadcaster, SubscriberThatFallsBehindEndsWithAnErrorAfterItsItems) {
  EventBroadcaster broadcaster(3);
  auto slow = broadcaster.subscribe();
  auto fast = broadcaster.subscribe();
  std::vector<std::string> fastLabels;
  // With a bound of 3, `slow` queues items 1 to 3 and overflows on the fourth. `fast` reads after
  // each emit, so it never has more than one item waiting.
  for (int number = 1; number <= 5; ++number) {
    broadcaster.emitDelta(numberedDelta(number));
    fastLabels.push_back(fast.receive()->event().getIf<TurnStarted>()->turnId.rawValue);
  }
  EXPECT_EQ(fastLabels, (std::vector<std::string>{"t1", "t2", "t3", "t4", "t5"}));
  // The overflow itself unsubscribes `slow`, before it has read anything.
  EXPECT_EQ(broadcaster.subscriberCount(), 1u);
  for (const auto* expected : {"t1", "t2", "t3"}) {
    EXPECT_EQ(slow.receive()->event().getIf<TurnStarted>()->turnId.rawValue, expected);
  }
  // The error stands where the end of the stream would be: a reader that fell behind can tell lost
  // items from a normal finish.
  try {
    (void)slow.receive();
    FAIL() << "the overflowing stream should end with an error";
  } catch (const EventStreamOverflow& error) {
    EXPECT_NE(std::string(error.what()).find("fell more than 3 items behind"), std::string::npos);
  }
}

TEST(EventBroadcaster, SubscribersShareOneItemThatOutlivesADroppedStream) {
  EventBroadcaster broadcaster;
  auto first = broadcaster.subscribe();
  std::optional<AgentEventStreamItem> kept;
  {
    auto second = broadcaster.subscribe();
    broadcaster.emitDelta(numberedDelta(1));
    kept = second.receive();
    // Subscribed after t1, so only e2 is queued here. `second` has read t1 and also leaves e2
    // behind.
    auto unread = broadcaster.subscribe();
    broadcaster.emitDurable(numberedEntry(2));
    // `second` and `unread` go with items still queued in them.
  }
  const auto fromFirst = first.receive();
  ASSERT_TRUE(kept && fromFirst);
  // Compares addresses, not contents: both streams must give the same event object, not equal
  // copies.
  EXPECT_EQ(kept->event().getIf<TurnStarted>(), fromFirst->event().getIf<TurnStarted>());
  broadcaster.finish();
  EXPECT_EQ(drainLabels(first), (std::vector<std::string>{"e2"}));
  EXPECT_EQ(kept->event().getIf<TurnStarted>()->turnId.rawValue, "t1");
}

// A subscriber keeping every item it reads must not make the broadcaster keep its copies of
// them all: it keeps the newest `maxBacklog`, and none after finish().
TEST(EventBroadcaster, KeepsAtMostMaxBacklogDeliveredItems) {
  constexpr std::size_t kMaxBacklog = 3;
  EventBroadcaster broadcaster(kMaxBacklog);
  auto hoarding = broadcaster.subscribe();
  // Drops each item as soon as it is read, so it adds no lasting copy to the counts below.
  auto reading = broadcaster.subscribe();
  std::vector<AgentEventStreamItem> hoard;
  for (int number = 1; number <= 6; ++number) {
    if (number % 2 == 0) {
      broadcaster.emitDelta(numberedDelta(number));
    } else {
      broadcaster.emitDurable(numberedEntry(number));
    }
    // Both streams are read on each round, so neither overflows the bound of 3 and no queue holds
    // a copy when the copies are checked.
    hoard.push_back(*hoarding.receive());
    (void)reading.receive();
  }
  std::vector<bool> lastCopies;
  for (const auto& item : hoard) lastCopies.push_back(item.isLastCopy());
  // After six items the broadcaster still holds 4, 5 and 6, so only the hoard's first three are
  // sole copies.
  EXPECT_EQ(lastCopies, (std::vector<bool>{true, true, true, false, false, false}));
  broadcaster.finish();
  for (const auto& item : hoard) EXPECT_TRUE(item.isLastCopy());
}

TEST(EventBroadcasterThreads, ConcurrentEmitsReachEverySubscriberInOneOrder) {
  constexpr int kEmittersForBroadcast = 4;
  constexpr int kItemsPerEmitter = 250;
  EventBroadcaster broadcaster;
  auto first = broadcaster.subscribe();
  auto second = broadcaster.subscribe();
  std::vector<std::string> firstLabels;
  std::vector<std::string> secondLabels;
  {
    std::jthread firstReader([&] { firstLabels = drainLabels(first); });
    std::jthread secondReader([&] { secondLabels = drainLabels(second); });
    {
      // The threads join when this vector goes out of scope, so finish() runs only after the last
      // emit. The readers join one scope further out, after finish() has ended their streams;
      // without it they would wait forever.
      std::vector<std::jthread> emitters;
      for (int emitter = 0; emitter < kEmittersForBroadcast; ++emitter) {
        emitters.emplace_back([&broadcaster, emitter] {
          for (int item = 0; item < kItemsPerEmitter; ++item) {
            // Gives each item its own number: item 10 of emitter 2 is 2 * 250 + 10 = 510.
            const auto number = emitter * kItemsPerEmitter + item;
            if (item % 2 == 0) {
              broadcaster.emitDurable(numberedEntry(number));
            } else {
              broadcaster.emitDelta(numberedDelta(number));
            }
          }
        });
      }
      // Subscribers coming and going meanwhile must not disturb the others.
      emitters.emplace_back([&broadcaster] {
        for (int round = 0; round < 50; ++round) auto passing = broadcaster.subscribe();
      });
    }
    broadcaster.finish();
  }
  ASSERT_EQ(firstLabels.size(), std::size_t{kEmittersForBroadcast * kItemsPerEmitter});
  // The emitters interleave differently on each run, so the test compares the two streams with
  // each other and not with a fixed order.
  EXPECT_EQ(firstLabels, secondLabels);
}

// Readers keep every item while the broadcaster, bound to a few, lets go of its copies as it
// emits: each reader must still find its items whole and in order. The emitter never lets a
// reader fall `kLead` items behind, so no stream overflows.
TEST(EventBroadcasterThreads, ItemsReadersKeepOutliveTheBroadcastersCopies) {
  constexpr int kReaders = 3;
  constexpr int kItems = 600;
  constexpr int kLead = 8;
  EventBroadcaster broadcaster(2 * kLead);
  // Sized once and never grown, since atomics cannot be moved.
  std::vector<std::atomic<int>> received(kReaders);
  std::vector<std::vector<AgentEventStreamItem>> kept(kReaders);
  {
    std::vector<std::jthread> readers;
    for (int reader = 0; reader < kReaders; ++reader) {
      // The capture subscribes on the emitting thread, before the reader starts, so each reader is
      // sure to get item 0.
      readers.emplace_back([&, reader, stream = broadcaster.subscribe()]() mutable {
        while (auto item = stream.receive()) {
          kept[static_cast<std::size_t>(reader)].push_back(std::move(*item));
          // Counted only after the item is stored. Each reader writes only its own slots, and the
          // main thread looks at `kept` after the join, so no lock is needed.
          received[static_cast<std::size_t>(reader)].fetch_add(1, std::memory_order_release);
        }
      });
    }
    for (int number = 0; number < kItems; ++number) {
      // Item 20 waits until each reader has counted 12. At most 9 items are then unread once it is
      // out, well under the bound of 16.
      for (const auto& count : received) {
        while (count.load(std::memory_order_acquire) + kLead < number) std::this_thread::yield();
      }
      if (number % 3 == 0) {
        broadcaster.emitDurable(numberedEntry(number));
      } else {
        broadcaster.emitDelta(numberedDelta(number));
      }
    }
    broadcaster.finish();
  }
  for (const auto& items : kept) {
    ASSERT_EQ(items.size(), std::size_t{kItems});
    for (int number = 0; number < kItems; ++number) {
      const auto& item = items[static_cast<std::size_t>(number)];
      const auto label = item.entryIf() ? item.entryIf()->id.rawValue
                                        : item.event().getIf<TurnStarted>()->turnId.rawValue;
      // Without its letter the label is the item's number, which must equal its position: e21 at
      // index 21.
      EXPECT_EQ(label.substr(1), std::to_string(number));
    }
  }
}

}  // namespace
}  // namespace brivel::agent
