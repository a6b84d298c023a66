#include "app/windows/emoji_pictures.hpp"

#include <gtest/gtest.h>

#include <QFont>
#include <QSize>
#include <QString>

#include "app/platform/with_application.hpp"

namespace brivel::app {
namespace {

using testing::WithApplication;

class EmojiPicturesTest : private WithApplication, public ::testing::Test {};

// A sequence is drawn as the emoji font's one picture for it, one emoji wide, where the font
// holds it: a keycap with its presentation selector, as without it, and a joined sequence that
// holds a selector. Split by the selector, the keycap drew as its digit beside an empty frame,
// the flag as a white flag beside a rainbow.
TEST_F(EmojiPicturesTest, DrawsASequenceAsTheEmojiFontsOneGlyph) {
  QFont font(QStringLiteral("DejaVu Sans Mono"));
  font.setPixelSize(24);
  EmojiPictures pictures;
  const QSize roomy(400, 400);
  const auto width = [&](const QString& cluster) {
    return pictures.picture(cluster, font, Qt::black, roomy, 1).deviceIndependentSize().width();
  };
  const double single = width(QStringLiteral(u"\U0001F600"));
  ASSERT_GT(single, 0);
  const struct {
    const char* name;
    QString cluster;
  } cases[] = {
      {"a keycap", QStringLiteral(u"1\uFE0F\u20E3")},
      {"a keycap of a hash", QStringLiteral(u"#\uFE0F\u20E3")},
      {"a keycap without the selector", QStringLiteral(u"7\u20E3")},
      {"a rainbow flag", QStringLiteral(u"\U0001F3F3\uFE0F\u200D\U0001F308")},
      {"a heart on fire", QStringLiteral(u"\u2764\uFE0F\u200D\U0001F525")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(width(c.cluster), single);
  }
}

}  // namespace
}  // namespace brivel::app
