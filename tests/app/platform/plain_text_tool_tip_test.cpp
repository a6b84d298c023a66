#include "app/platform/plain_text_tool_tip.hpp"

#include <gtest/gtest.h>

#include <QString>
#include <QTextDocument>

#include "app/platform/with_application.hpp"

namespace brivel::app {
namespace {

class PlainTextToolTipTest : public ::testing::Test, public testing::WithApplication {};

// Qt reads a tooltip as markup only when it looks like markup: text escaped on its own showed
// "a&amp;b" for a file named "a&b", and text left as it is drew "<b>" as bold.
TEST_F(PlainTextToolTipTest, ShowsTheCharactersItHolds) {
  for (const QString text : {"a&b.png", "<b>x</b>.png", "/a/<i>web<br>", "two\nlines", "plain"}) {
    SCOPED_TRACE(text.toStdString());
    const auto tip = plainTextToolTip(text);
    ASSERT_TRUE(Qt::mightBeRichText(tip));
    QTextDocument document;
    document.setHtml(tip);
    EXPECT_EQ(document.toPlainText(), text);
  }
  EXPECT_TRUE(plainTextToolTip({}).isEmpty());
}

}  // namespace
}  // namespace brivel::app
