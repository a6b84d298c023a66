/*
 * Checks that tasks posted to the executor run later, in order, on the application's thread, and
 * only while their context object lives. Each test posts first and then runs the event loop
 * itself.
 */
#include "app/platform/qt_main_executor.hpp"

#include <gtest/gtest.h>

#include <QObject>
#include <QTest>
#include <QThread>
#include <atomic>
#include <thread>

#include "app/platform/with_application.hpp"
#include "support/answer_bound.hpp"

namespace brivel::app {
namespace {

class QtMainExecutorTest : private testing::WithApplication, public ::testing::Test {};

TEST_F(QtMainExecutorTest, RunsTasksFromAnyThreadOnTheMainThreadInOrder) {
  QObject context;
  const auto executor = qtMainExecutor(&context);
  std::vector<int> order;
  // Atomic because a task run on the wrong thread would write it there.
  std::atomic<bool> offMain{false};
  std::thread worker([&] {
    for (int index = 0; index < 3; ++index) {
      executor.post([&order, &offMain, index] {
        if (QThread::currentThread() != qApp->thread()) offMain = true;
        order.push_back(index);
      });
    }
  });
  worker.join();
  // Nothing runs in place: the tasks wait for the event loop.
  EXPECT_TRUE(order.empty());
  EXPECT_TRUE(QTest::qWaitFor([&] { return order.size() == 3; }, test_support::kAnswerBoundMs));
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  EXPECT_FALSE(offMain);
}

TEST_F(QtMainExecutorTest, TasksForAContextThatIsGoneAreDropped) {
  int runs = 0;
  {
    QObject context;
    const auto executor = qtMainExecutor(&context);
    // Still queued when the context is destroyed at the end of this block.
    executor.post([&runs] { ++runs; });
  }
  auto other = std::make_unique<QObject>();
  const auto executor = qtMainExecutor(other.get());
  other.reset();
  // Here the context is already gone when the task is posted.
  executor.post([&runs] { ++runs; });
  // Without this turn of the event loop, the count would be 0 even if the tasks were still
  // waiting.
  QCoreApplication::processEvents();
  EXPECT_EQ(runs, 0);
}

}  // namespace
}  // namespace brivel::app
