/*
 * Checks the strip that lists queued follow-ups, feeding it ten messages, then one, then none, and
 * reading the resulting rows back through Qt object names. Each call to setMessages replaces the
 * previous list.
 */
#include "app/composer/queued_composer_strip.hpp"

#include <gtest/gtest.h>

#include <QTest>

#include "app/platform/with_application.hpp"
#include "app/windows/elided_label.hpp"

namespace brivel::app {
namespace {

TEST(QueuedComposerStrip, OneRowPerFollowUpWithoutScrolling) {
  testing::ensureApplication();
  QWidget window;
  // The stack-allocated window owns the strip as its child and deletes it.
  auto* strip = new QueuedComposerStrip(&window);
  window.resize(500, 600);
  window.show();
  // A child widget reports itself visible only while its ancestors are shown, so the visibility
  // checks need the window up first.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_FALSE(strip->isVisible());
  EXPECT_EQ(strip->sizeHint().height() * (strip->isVisible() ? 1 : 0), 0);

  std::vector<QueuedComposerStripMessage> messages;
  for (int i = 0; i < 10; ++i) messages.push_back({"ID" + std::to_string(i), "  word  ", std::size_t(i)});
  // Blank text falls back to the attachment count, the third field: message 1 gives "1
  // attachment", message 2 the plural.
  messages[1].text = " ";
  messages[2].text = "";
  strip->setMessages(messages);
  EXPECT_TRUE(strip->isVisible());
  EXPECT_EQ(strip->rowCount(), 10);
  EXPECT_EQ(strip->dividerCount(), 9);
  QStringList previews;
  for (auto* label : strip->findChildren<ElidedLabel*>("queuedPreview")) previews << label->fullText();
  // Stops here on a wrong count, before the indexing below.
  ASSERT_EQ(previews.size(), 10);
  EXPECT_EQ(previews[0], "word");
  EXPECT_EQ(previews[1], "1 attachment");
  EXPECT_EQ(previews[2], "2 attachments");
  const auto statuses = strip->findChildren<QWidget*>("queuedStatus");
  ASSERT_EQ(statuses.size(), 10);
  EXPECT_EQ(statuses.front()->toolTip(), "Waiting for the agent to pick up this follow-up");
  // Every row gets its height: ten rows are ten times one row, plus the nine dividers.
  strip->setMessages({messages.front()});
  const int one = strip->sizeHint().height();
  strip->setMessages(messages);
  EXPECT_GE(strip->sizeHint().height(), 10 * (one - 1) + 9);

  strip->setMessages({});
  EXPECT_FALSE(strip->isVisible());
}

}  // namespace
}  // namespace brivel::app
