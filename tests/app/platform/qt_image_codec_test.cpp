/*
 * Checks the Qt image codec mostly through the read tool: a generated or stored picture goes into
 * a fake environment, the tool runs on it with the codec, and its reply is split into text, media
 * type and decoded bytes. The tests compare the size the text reports with the size of the picture
 * really sent, so a right text over wrong pixels still fails. Empty input, a zero target width and
 * transparency in a JPEG are checked by calling the codec directly.
 */
#include "app/platform/qt_image_codec.hpp"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>

#include "agent/tools/read_tool.hpp"
#include "agent/tools/support/fake_execution_env.hpp"
#include "app/platform/with_application.hpp"
#include "platform/base64.hpp"
#include "support/fixtures_directory.hpp"

namespace brivel::app {
namespace {

/// An image `width` by `height` with a gradient, encoded as `format`.
std::string encodedImage(int width, int height, const char* format, bool withAlpha = false) {
  QImage image(width, height, withAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  // The background is white or, with alpha, transparent black; only the top left quarter is
  // painted, in opaque blue.
  image.fill(withAlpha ? QColor(0, 0, 0, 0) : QColor(Qt::white));
  QPainter painter(&image);
  painter.fillRect(QRect(0, 0, width / 2, height / 2), QColor(30, 120, 200));
  painter.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes.toStdString();
}

std::string fixture(const char* name) {
  QFile file(QString::fromStdString(fixturesDirectory() + "/app/" + name));
  // ASSERT_TRUE cannot be used in a function that returns a value, so a file that does not open is
  // recorded as a failure and the test goes on with empty bytes.
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
  return file.readAll().toStdString();
}

/// The format Qt tells from the bytes themselves ("jpeg", "png").
QByteArray formatOf(const std::string& bytes) {
  QBuffer buffer;
  // The data must be set before the buffer is opened, since QBuffer ignores setData while it is
  // open.
  buffer.setData(QByteArray::fromStdString(bytes));
  buffer.open(QIODevice::ReadOnly);
  return QImageReader(&buffer).format();
}

// Bytes that do not decode give a null image of size 0 x 0, so the callers' size checks fail on
// them.
QImage decoded(const std::string& bytes) {
  return QImage::fromData(QByteArray::fromStdString(bytes));
}

struct ImageRead {
  std::string text;
  std::string mediaType;
  std::string bytes;
};

/// Runs the read tool with the Qt codec on a file holding `bytes`.
ImageRead readImage(const std::string& name, const std::string& bytes) {
  auto env = std::make_shared<agent::FakeExecutionEnv>();
  env->putFile("/w/" + name, bytes);
  const auto result = agent::ReadTool(std::make_shared<QtImageCodec>())
                          .execute("call", agent::JSONValue::object({{"path", name}}), env, {}, nullptr);
  ImageRead read;
  for (const auto& block : result.content) {
    // Text blocks are joined with nothing between them, so a line break the tests expect has to
    // come from the tool itself.
    if (const auto* text = block.getIf<agent::ContentBlock::Text>()) read.text += text->text;
    if (const auto* image = block.getIf<agent::ContentBlock::Image>()) {
      read.mediaType = image->mediaType;
      // Missing data or invalid base64 turns into empty bytes, which then fail the comparison in
      // the test.
      const auto sent =
          platform::decodeBase64(image->data.value_or("")).value_or(std::vector<uint8_t>{});
      read.bytes.assign(sent.begin(), sent.end());
    }
  }
  return read;
}

class QtImageCodecTest : private testing::WithApplication, public ::testing::Test {};

TEST_F(QtImageCodecTest, ReadToolSendsImagesWithinTheLimitAsTheyAre) {
  const auto png = encodedImage(1000, 800, "PNG");
  const auto read = readImage("small.png", png);
  EXPECT_EQ(read.text, "Read image file [image/png]\n1000x800");
  EXPECT_EQ(read.mediaType, "image/png");
  // Equal bytes show that the picture was not encoded again, which equal dimensions alone would
  // not.
  EXPECT_EQ(read.bytes, png);
}

TEST_F(QtImageCodecTest, ReadToolScalesLargeImagesToTheLimit) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* text;
    const char* mediaType;
    QSize size;
  };
  // The longer side comes down to 2000 and the other follows in proportion, rounded: 1667 * 2000 /
  // 2500 = 1333.6 gives 1334. The PNG stays a PNG, while the other names here come out as JPEG.
  const std::vector<Case> cases = {
      {"wide.png", encodedImage(4000, 1000, "PNG"), "Read image file [image/png]\n4000x1000 \u2192 2000x500",
       "image/png", {2000, 500}},
      {"photo.JPG", encodedImage(4032, 3024, "JPEG"),
       "Read image file [image/jpeg]\n4032x3024 \u2192 2000x1500", "image/jpeg", {2000, 1500}},
      {"square.gif", encodedImage(3000, 3000, "BMP"),  // any decodable bytes; the name decides
       "Read image file [image/jpeg]\n3000x3000 \u2192 2000x2000", "image/jpeg", {2000, 2000}},
      {"odd.bmp", encodedImage(2500, 1667, "BMP"), "Read image file [image/jpeg]\n2500x1667 \u2192 2000x1334",
       "image/jpeg", {2000, 1334}},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.name);
    const auto read = readImage(item.name, item.bytes);
    EXPECT_EQ(read.text, item.text);
    EXPECT_EQ(read.mediaType, item.mediaType);
    const auto image = decoded(read.bytes);
    EXPECT_EQ(image.size(), item.size);
  }
}

TEST_F(QtImageCodecTest, ReadToolSendsHeicAsJpegByItsContent) {
  // quarter-turn.heic shows 32 x 64, blue on top and red below, once its turn and crop are
  // applied; wide-gradient.heic is 2400 x 120, made by heif-enc from ImageMagick's
  // gradient:red-blue.
  const auto turned = fixture("quarter-turn.heic");
  const struct {
    const char* name;
    std::string bytes;
    const char* text;
    QSize size;
  } cases[] = {
      {"IMG_0001.HEIC", turned, "Read image file [image/jpeg]\n32x64", {32, 64}},
      {"exported.jpg", turned, "Read image file [image/jpeg]\n32x64", {32, 64}},
      {"wide.heif", fixture("wide-gradient.heic"),
       "Read image file [image/jpeg]\n2400x120 \u2192 2000x100", {2000, 100}},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.name);
    const auto read = readImage(item.name, item.bytes);
    EXPECT_EQ(read.text, item.text);
    EXPECT_EQ(read.mediaType, "image/jpeg");
    // The media type is only a label; this catches HEIC bytes passed on unchanged under it, as
    // could happen with exported.jpg.
    EXPECT_EQ(formatOf(read.bytes), "jpeg");
    EXPECT_EQ(decoded(read.bytes).size(), item.size);
  }
  // A turn the wrong way would also measure 32 x 64, so the colours are checked too. Rows 8 and 56
  // lie well inside the two halves, and the bound of 200 leaves room for JPEG loss.
  const auto image = decoded(readImage("IMG_0001.heic", turned).bytes);
  EXPECT_GT(image.pixelColor(16, 8).blue(), 200) << "blue on top, as the picture is shown";
  EXPECT_GT(image.pixelColor(16, 56).red(), 200);
  // Cut short, it is omitted like any other image that does not decode.
  EXPECT_EQ(readImage("cut.heic", turned.substr(0, turned.size() / 2)).text,
            "[Image omitted: could not be read or resized]");
}

TEST_F(QtImageCodecTest, UndecodableBytesAreOmitted) {
  EXPECT_EQ(readImage("notes.svg", "<not an image>").text, "[Image omitted: could not be read or resized]");
  // Twenty bytes end inside the PNG header: 8 of signature, 4 of chunk length, 4 of chunk type and
  // 4 of width, with the height cut off.
  EXPECT_EQ(readImage("broken.png", encodedImage(10, 10, "PNG").substr(0, 20)).text,
            "[Image omitted: could not be read or resized]");
  const QtImageCodec codec;
  EXPECT_FALSE(codec.measure(""));
  // The source is a valid PNG, so it is the target width of 0 that makes this fail.
  EXPECT_FALSE(codec.scale(encodedImage(10, 10, "PNG"), {0, 5}, agent::ImageCodec::Encoding::png, 1));
}

TEST_F(QtImageCodecTest, JpegOfATransparentImageIsLaidOverWhite) {
  const QtImageCodec codec;
  // Halving 40 x 40 leaves the blue in the first 10 columns and rows, so (18, 18) lies in the
  // transparent part. Its stored colour is black, which would show if the alpha were simply
  // dropped.
  const auto jpeg = codec.scale(encodedImage(40, 40, "PNG", true), {20, 20},
                                agent::ImageCodec::Encoding::jpeg, 0.85);
  ASSERT_TRUE(jpeg);
  const auto image = decoded(*jpeg);
  ASSERT_EQ(image.size(), QSize(20, 20));
  // The transparent corner comes out white, not black.
  EXPECT_GT(qGray(image.pixel(18, 18)), 240);
}

}  // namespace
}  // namespace brivel::app
