#include "app/platform/font_warm_up.hpp"

#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetrics>
#include <QString>
#include <optional>
#include <vector>

#include "app/platform/with_application.hpp"

namespace brivel::app {
namespace {

class FontWarmUpTest : public ::testing::Test, public testing::WithApplication {};

std::vector<int> widthsOfTheFirstWindowsTexts() {
  std::vector<int> widths;
  for (const auto& [size, weight] : {std::pair{26, QFont::DemiBold}, std::pair{13, QFont::Normal},
                                     std::pair{10, QFont::DemiBold}}) {
    QFont font;
    font.setPointSize(size);
    font.setWeight(weight);
    widths.push_back(QFontMetrics(font).horizontalAdvance(
        QStringLiteral("Pick a workspace to start a new session.")));
  }
  return widths;
}

// The window is built while the warm-up fills the database on its own thread: what the main
// thread lays out meanwhile measures as it does once the warm-up is done.
TEST_F(FontWarmUpTest, TextLaidOutBesideItMeasuresAsAfterIt) {
  std::optional<FontWarmUp> warmUp(std::in_place);
  const auto beside = widthsOfTheFirstWindowsTexts();
  warmUp.reset();
  EXPECT_EQ(beside, widthsOfTheFirstWindowsTexts());
  for (const int width : beside) EXPECT_GT(width, 0);
}

}  // namespace
}  // namespace brivel::app
