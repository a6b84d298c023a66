#include "app/platform/quit_signals.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QTest>

#include "app/platform/with_application.hpp"
#include "support/answer_bound.hpp"

namespace brivel::app {
namespace {

using SignalHandler = void (*)(int);

SignalHandler handlerOf(int signalNumber) {
  struct sigaction action {};
  ::sigaction(signalNumber, nullptr, &action);
  return action.sa_handler;
}

extern "C" void ownHandler(int /*signal*/) {}

// A later signal quits again: a quit already under way has nothing more to do, and the
// signal does not end the process in the middle of it.
TEST(QuitSignals, EachSignalThatComesQuitsThroughTheEventLoop) {
  testing::ensureApplication();
  ::signal(SIGTERM, SIG_DFL);
  int quits = 0;
  const QuitSignals quitSignals([&quits] { ++quits; });
  ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return quits == 1; }, test_support::kAnswerBoundMs));
  ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return quits == 2; }, test_support::kAnswerBoundMs));
}

// Started with a signal ignored (nohup), the app keeps ignoring it; once the bridge is gone
// every signal does what it did before.
TEST(QuitSignals, AnIgnoredSignalStaysIgnoredAndEachIsGivenBackAsItWas) {
  testing::ensureApplication();
  ::signal(SIGTERM, SIG_DFL);
  ::signal(SIGINT, ownHandler);
  ::signal(SIGHUP, SIG_IGN);
  {
    const QuitSignals quitSignals([] {});
    EXPECT_NE(handlerOf(SIGTERM), SIG_DFL);
    EXPECT_NE(handlerOf(SIGINT), ownHandler);
    EXPECT_EQ(handlerOf(SIGHUP), SIG_IGN);
  }
  EXPECT_EQ(handlerOf(SIGTERM), SIG_DFL);
  EXPECT_EQ(handlerOf(SIGINT), ownHandler);
  EXPECT_EQ(handlerOf(SIGHUP), SIG_IGN);
  ::signal(SIGINT, SIG_DFL);
  ::signal(SIGHUP, SIG_DFL);
}

}  // namespace
}  // namespace brivel::app
