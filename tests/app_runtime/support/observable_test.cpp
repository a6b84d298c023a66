/*
 * Checks which calls on an observable value reach its observers, and what happens when an observer
 * unsubscribes another or sets the value during delivery.
 */
#include "app_runtime/support/observable.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brivel::runtime {
namespace {

TEST(Observable, SetNotifiesOnlyOnChangeAndPublishAlways) {
  Observable<std::string> text("a");
  std::vector<std::string> seen;
  const auto token = text.subscribe([&seen](const std::string& value) { seen.push_back(value); });
  text.set("a");
  text.set("b");
  text.publish("b");
  EXPECT_EQ(seen, (std::vector<std::string>{"b", "b"}));
  EXPECT_EQ(text.value(), "b");
  text.unsubscribe(token);
  text.set("c");
  EXPECT_EQ(seen.size(), 2U);
}

TEST(Observable, ObserverUnsubscribedDuringDeliveryIsNotCalled) {
  Observable<int> number(0);
  std::vector<int> calls;
  Observable<int>::Token second = 0;
  (void)number.subscribe([&](int) {
    calls.push_back(1);
    number.unsubscribe(second);
  });
  second = number.subscribe([&](int) { calls.push_back(2); });
  const auto third = number.subscribe([&](int value) {
    calls.push_back(3);
    if (value == 1) number.set(2);  // a nested change reaches everyone still subscribed
  });
  number.set(1);
  // Setting 1 calls the first observer, which removes the second, then the third, whose nested set
  // to 2 calls both again. The test for 1 ends the recursion there.
  EXPECT_EQ(calls, (std::vector<int>{1, 3, 1, 3}));
  number.unsubscribe(third);
  // A token that was never given out is accepted and changes nothing.
  number.unsubscribe(12345);
}

}  // namespace
}  // namespace brivel::runtime
