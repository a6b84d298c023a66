/*
 * Exercises a stream from any number of senders to one receiver. Each sender's values arrive in
 * the order sent, followed by the end, which may carry an error. The stream ends when a sender
 * calls finish or the last sender is destroyed, and sends are refused once it has finished or the
 * receiver is gone. A receive may take several waiting values at once and hand them out one by
 * one, so some tests look at values in that state. The threaded tests cover receives woken by a
 * value, an end or a cancellation.
 */
#include "platform/channel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/cancellation_error.hpp"
#include "platform/cancellation_signal.hpp"

namespace brivel::platform {
namespace {

// An error type of the producer's own, to show the receiver gets it back with its type.
class TransferError final : public std::runtime_error {
 public:
  explicit TransferError(int errorCode) : std::runtime_error("transfer failed"), code(errorCode) {}
  int code;
};

// Returns only once the stream has ended, so an open stream would block it. Callers must name T,
// because it cannot be deduced from a type nested in Channel<T>.
template <typename T>
std::vector<T> drain(typename Channel<T>::Receiver& receiver) {
  std::vector<T> values;
  while (auto value = receiver.receive()) values.push_back(std::move(*value));
  return values;
}

TEST(Channel, DeliversInOrderThenEnds) {
  auto [sender, receiver] = Channel<std::string>::make();
  using Outcome = Channel<std::string>::Sender::Outcome;
  EXPECT_TRUE(sender.send("a"));
  EXPECT_TRUE(sender.send("b"));
  EXPECT_EQ(sender.sendWithin("over", 2), Outcome::full) << "two values wait already";
  EXPECT_EQ(receiver.receive(), std::optional<std::string>("a"));
  // A value is accepted while fewer wait than the limit: 2 waiting against 2 was refused above,
  // and 1 against 2 passes here.
  EXPECT_EQ(sender.sendWithin("b2", 2), Outcome::sent);
  sender.finish();
  EXPECT_FALSE(sender.send("late"));
  // A limit of 9 leaves ample room, so only the finished stream can explain the refusal.
  EXPECT_EQ(sender.sendWithin("late", 9), Outcome::closed);
  EXPECT_TRUE(sender.isClosed());
  EXPECT_EQ(drain<std::string>(receiver), (std::vector<std::string>{"b", "b2"}));
  // The drain has already met the end; asking again must give the same answer and not block.
  EXPECT_EQ(receiver.receive(), std::nullopt);
}

TEST(Channel, CarriesMoveOnlyValues) {
  auto [sender, receiver] = Channel<std::unique_ptr<int>>::make();
  sender.send(std::make_unique<int>(7));
  sender.finish();
  const auto value = receiver.receive();
  // Checks the optional and the pointer inside it, since the next line dereferences both.
  ASSERT_TRUE(value && *value);
  EXPECT_EQ(**value, 7);
}

TEST(Channel, ErrorFollowsTheValuesWithItsTypeKept) {
  auto [sender, receiver] = Channel<int>::make();
  sender.send(1);
  sender.finish(std::make_exception_ptr(TransferError(42)));
  sender.finish();  // only the first finish counts
  EXPECT_EQ(receiver.receive(), 1);
  try {
    (void)receiver.receive();
    ADD_FAILURE() << "expected the stored error";
  } catch (const TransferError& error) {
    EXPECT_EQ(error.code, 42);
    EXPECT_STREQ(error.what(), "transfer failed");
  }
  EXPECT_EQ(receiver.receive(), std::nullopt);  // the error is reported once
}

TEST(Channel, NullErrorEndsNormally) {
  auto [sender, receiver] = Channel<int>::make();
  // A null exception_ptr must not be rethrown, so it has to count as an ordinary finish.
  sender.finish(nullptr);
  EXPECT_EQ(receiver.receive(), std::nullopt);
}

TEST(Channel, LastSenderGoneEndsTheStream) {
  auto [sender, receiver] = Channel<int>::make();
  {
    auto copy = sender;
    // After this move `sender` no longer keeps the stream open, so the two senders of this block
    // are the last ones. Otherwise the final receive below would block.
    auto moved = std::move(sender);
    copy.send(1);
  }  // `copy` goes first and is not the last; `moved` is
  EXPECT_EQ(receiver.receive(), 1);
  EXPECT_EQ(receiver.receive(), std::nullopt);
}

TEST(Channel, DroppedReceiverStopsProducersAndReleasesValues) {
  auto [sender, receiver] = Channel<std::shared_ptr<int>>::make();
  const auto value = std::make_shared<int>(1);
  sender.send(value);
  EXPECT_FALSE(sender.isClosed());
  { const auto gone = std::move(receiver); }
  // The receiver was destroyed at the closing brace above and the queued copy went with it,
  // leaving the local pointer as the one owner.
  EXPECT_EQ(value.use_count(), 1);
  EXPECT_TRUE(sender.isClosed());
  EXPECT_FALSE(sender.send(value));
  // A refused send must not hold on to its copy either.
  EXPECT_EQ(value.use_count(), 1);
}

TEST(Channel, CancelledSignalThrowsEvenWithValuesWaiting) {
  auto [sender, receiver] = Channel<int>::make();
  sender.send(1);
  CancellationSignal signal;
  EXPECT_EQ(receiver.receive(signal), 1);
  sender.send(2);
  signal.cancel();
  // The signal comes before the waiting 2, and the throw must not consume that value.
  EXPECT_THROW((void)receiver.receive(signal), CancellationError);
  EXPECT_EQ(receiver.receive(), 2);  // still there for a receive without the signal
}

// What is waiting, without a wait: values in order, then nothing while the stream is open and
// at its end, the end's error left for receive().
TEST(Channel, TryReceiveTakesOnlyWhatIsWaiting) {
  auto [sender, receiver] = Channel<int>::make();
  EXPECT_EQ(receiver.tryReceive(), std::nullopt);
  sender.send(1);
  sender.send(2);
  EXPECT_EQ(receiver.tryReceive(), 1);
  EXPECT_EQ(receiver.tryReceive(), 2);
  EXPECT_EQ(receiver.tryReceive(), std::nullopt);
  sender.send(3);
  sender.finish(std::make_exception_ptr(TransferError(7)));
  EXPECT_EQ(receiver.tryReceive(), 3);
  EXPECT_EQ(receiver.tryReceive(), std::nullopt);
  EXPECT_THROW((void)receiver.receive(), TransferError);
}

TEST(Channel, ValuesTakenButNotYetReceivedStillCountAsWaiting) {
  auto [sender, receiver] = Channel<int>::make();
  using Outcome = Channel<int>::Sender::Outcome;
  sender.send(1);
  sender.send(2);
  sender.send(3);
  EXPECT_EQ(receiver.receive(), 1);
  EXPECT_EQ(sender.sendWithin(4, 3), Outcome::sent) << "2 and 3 wait";
  EXPECT_EQ(sender.sendWithin(5, 3), Outcome::full) << "2, 3 and 4 wait";
  // Handing out 2 leaves 3 and 4 waiting, so the 5 refused above now fits under the limit of 3.
  EXPECT_EQ(receiver.receive(), 2);
  EXPECT_EQ(sender.sendWithin(5, 3), Outcome::sent);
  sender.finish();
  EXPECT_EQ(drain<int>(receiver), (std::vector<int>{3, 4, 5}));
}

TEST(Channel, MovedReceiverKeepsItsPlaceInTheStream) {
  auto [sender, receiver] = Channel<int>::make();
  for (int value = 1; value <= 4; ++value) sender.send(value);
  EXPECT_EQ(receiver.receive(), 1);  // 2, 3 and 4 are taken with it
  auto moved = std::move(receiver);
  EXPECT_EQ(moved.receive(), 2);
  // Gives `assigned` a stream of its own first, so that the assignment below has something to let
  // go of; `otherSender` is there to notice it.
  auto [otherSender, assigned] = Channel<int>::make();
  assigned = std::move(moved);  // drops the stream it held and reads this one from here on
  EXPECT_TRUE(otherSender.isClosed());
  // Sent after both moves, it must still come behind 3 and 4, which the receiver had taken
  // earlier.
  sender.send(5);
  sender.finish();
  EXPECT_EQ(drain<int>(assigned), (std::vector<int>{3, 4, 5}));
}

TEST(Channel, DroppedReceiverReleasesValuesItHadTaken) {
  auto [sender, receiver] = Channel<std::shared_ptr<int>>::make();
  const auto value = std::make_shared<int>(1);
  sender.send(value);
  sender.send(value);
  EXPECT_NE(receiver.receive(), nullptr);  // the other copy is taken with it, not yet handed out
  // The local pointer and the copy inside the receiver make 2; the one returned above was a
  // temporary and is already gone.
  EXPECT_EQ(value.use_count(), 2);
  { const auto gone = std::move(receiver); }
  EXPECT_EQ(value.use_count(), 1);
}

TEST(ChannelThreads, ManyProducersKeepEachProducersOrder) {
  constexpr int kProducers = 8;
  constexpr int kPerProducer = 2'000;
  auto [sender, receiver] = Channel<std::pair<int, int>>::make();
  std::vector<std::jthread> producers;
  for (int producer = 0; producer < kProducers; ++producer) {
    // Each thread owns a copy of the sender, which keeps the stream open until that thread is
    // done.
    producers.emplace_back([producer, channel = sender] {
      for (int index = 0; index < kPerProducer; ++index) {
        EXPECT_TRUE(channel.send({producer, index}));
      }
    });
  }
  { const auto last = std::move(sender); }  // the stream ends when every producer has

  // Producers may interleave freely, so order is tracked for each one: its slot holds the index
  // due next.
  std::vector<int> nextIndex(kProducers, 0);
  int count = 0;
  CancellationSignal signal;
  while (auto value = receiver.receive(signal)) {
    auto& expected = nextIndex[static_cast<std::size_t>(value->first)];
    EXPECT_EQ(value->second, expected);
    // Continues from the value that arrived, so one gap gives one failure and not a failure for
    // every later value.
    expected = value->second + 1;
    ++count;
  }
  // The order check cannot notice values missing at a producer's end; the total of 8 * 2000 =
  // 16000 can.
  EXPECT_EQ(count, kProducers * kPerProducer);
}

TEST(ChannelThreads, CancellationWakesABlockedReceive) {
  auto [sender, receiver] = Channel<int>::make();
  std::latch isReceiving(1);
  // The probe is asked as the receive begins, so the cancel below comes once it is under way.
  CancellationSignal signal([&] {
    isReceiving.count_down();
    return false;
  });
  std::jthread consumer([&, receiverEnd = std::move(receiver)]() mutable {
    EXPECT_THROW((void)receiverEnd.receive(signal), CancellationError);
  });
  isReceiving.wait();
  signal.cancel();
  // The send below is sure to be refused only after the thread has ended and destroyed the
  // receiver it owned.
  consumer.join();
  EXPECT_FALSE(sender.send(1));  // the consumer's receiver is gone with its thread
}

// The receiver runs dry after every burst, so each burst finds it about to sleep, asleep, just
// woken or (after bursts of several values) napping; a lost wake-up would hang the exchange.
TEST(ChannelThreads, AReceiverRunningDryNeverMissesAValue) {
  constexpr int kRounds = 2'000;
  for (const int burst : {1, 3}) {
    SCOPED_TRACE(burst);
    auto [toEcho, echoReceiver] = Channel<int>::make();
    auto [toMain, mainReceiver] = Channel<int>::make();
    std::jthread echo([receiverEnd = std::move(echoReceiver), reply = std::move(toMain)]() mutable {
      while (auto value = receiverEnd.receive()) reply.send(*value);
    });
    CancellationSignal signal;
    for (int round = 0; round < kRounds; ++round) {
      // The whole burst goes out before a reply is read. Round 5 with bursts of 3 sends 15, 16 and
      // 17 and expects them back in that order.
      for (int index = 0; index < burst; ++index) ASSERT_TRUE(toEcho.send(round * burst + index));
      for (int index = 0; index < burst; ++index) {
        ASSERT_EQ(mainReceiver.receive(signal), round * burst + index);
      }
    }
    // Ends the echo's loop. `toEcho` is still alive here, so without this call the join would
    // never return.
    toEcho.finish();
    echo.join();
    EXPECT_EQ(mainReceiver.receive(), std::nullopt) << "the echo's sender went with its thread";
  }
}

TEST(ChannelThreads, FinishWakesAWaitingReceive) {
  for (const bool withError : {false, true}) {
    SCOPED_TRACE(withError ? "finished with an error" : "finished normally");
    auto [sender, receiver] = Channel<int>::make();
    std::latch isReceiving(1);
    CancellationSignal signal([&] {
      isReceiving.count_down();
      return false;
    });
    std::jthread consumer([&, receiverEnd = std::move(receiver)]() mutable {
      if (withError) {
        EXPECT_THROW((void)receiverEnd.receive(signal), TransferError);
      } else {
        EXPECT_EQ(receiverEnd.receive(signal), std::nullopt);
      }
    });
    isReceiving.wait();
    // A null error stands for the ordinary end, so one call serves both cases.
    sender.finish(withError ? std::make_exception_ptr(TransferError(1)) : nullptr);
  }
}

TEST(ChannelThreads, ErrorCrossesThreadsWithItsType) {
  auto [sender, receiver] = Channel<int>::make();
  // The test keeps its own sender throughout, so the explicit finish ends the stream, not the loss
  // of the last sender.
  std::jthread producer([channel = sender] {
    try {
      channel.send(1);
      throw TransferError(7);
    } catch (...) {
      // current_exception() must be called inside the handler, where it refers to the error being
      // handled.
      channel.finish(std::current_exception());
    }
  });
  EXPECT_EQ(receiver.receive(), 1);
  EXPECT_THROW((void)receiver.receive(), TransferError);
}

TEST(ChannelThreads, DroppingTheReceiverStopsEveryProducer) {
  constexpr int kProducers = 4;
  auto [sender, receiver] = Channel<int>::make();
  std::atomic<int> stopped{0};
  std::vector<std::jthread> producers;
  for (int producer = 0; producer < kProducers; ++producer) {
    producers.emplace_back([&stopped, channel = sender] {
      // Nobody calls finish() here, so a send is refused only because the receiver has gone.
      while (channel.send(0)) {
      }
      ++stopped;
    });
  }
  // Receiving some values first means that producers are already sending when the receiver goes.
  for (int index = 0; index < 100; ++index) EXPECT_EQ(receiver.receive(), 0);
  { const auto gone = std::move(receiver); }
  // Joined by hand so that the count below is final.
  for (auto& producer : producers) producer.join();
  EXPECT_EQ(stopped.load(), kProducers);
}

TEST(ChannelThreads, CancelRacingSendsEndsEveryReceive) {
  constexpr int kRounds = 30;
  for (int round = 0; round < kRounds; ++round) {
    auto [sender, receiver] = Channel<int>::make();
    CancellationSignal signal;
    std::latch start(2);
    std::jthread producer([&, channel = sender] {
      start.arrive_and_wait();
      for (int index = 0; index < 50 && channel.send(index); ++index) {
      }
    });
    std::jthread canceller([&] {
      start.arrive_and_wait();
      signal.cancel();
    });
    int received = 0;
    // The test's own sender outlives this loop, so a receive that finds no values waits, and the
    // cancellation is the only way out.
    try {
      while (receiver.receive(signal)) ++received;
      ADD_FAILURE() << "the stream cannot end while a sender is alive";
    } catch (const CancellationError&) {
    }
    // The cancel may come before the first value or after the last, so any count from 0 to 50 is
    // right.
    EXPECT_LE(received, 50);
  }
}

}  // namespace
}  // namespace brivel::platform
