#include "chat/media/media_image_decoder.hpp"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "chat/text/qt_application.hpp"

namespace brivel::chat {
namespace {

// A gradient over all four channels, so that a lost, swapped or unpremultiplied channel and a
// shifted row all show.
QImage sourceImage(QSize size, QImage::Format format) {
  QImage image(size, QImage::Format_ARGB32);
  for (int y = 0; y < size.height(); ++y) {
    for (int x = 0; x < size.width(); ++x) {
      image.setPixel(x, y,
                     qRgba(x * 255 / size.width(), y * 255 / size.height(), (x + y) % 256,
                           255 - (x * 7 + y * 3) % 200));
    }
  }
  return image.convertToFormat(format);
}

// The image in the format; a JPEG with an orientation other than 1 gets an Exif segment that
// tells readers to turn it.
ChatMediaResource::Bytes encoded(const QImage& image, const char* format, uint8_t orientation) {
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(image.save(&buffer, format));
  std::vector<uint8_t> bytes(buffer.data().begin(), buffer.data().end());
  if (orientation != 1) {
    // After the start marker: an Exif segment with one directory holding the orientation.
    const std::vector<uint8_t> exif{
        0xff, 0xe1,        0x00, 0x22, 'E',  'x',  'i',  'f',  0x00, 0x00,  // APP1 of 34 bytes
        'M',  'M',         0x00, 0x2a, 0x00, 0x00, 0x00, 0x08,  // big-endian TIFF header
        0x00, 0x01,                                             // one entry:
        0x01, 0x12,        0x00, 0x03, 0x00, 0x00, 0x00, 0x01,  // orientation, one short,
        0x00, orientation, 0x00, 0x00,                          // its value
        0x00, 0x00,        0x00, 0x00};                         // no next directory
    bytes.insert(bytes.begin() + 2, exif.begin(), exif.end());
  }
  return std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
}

// What Qt's reader gives for the bytes at the size, premultiplied.
QImage qtDecode(const ChatMediaResource::Bytes& bytes, QSize scaledSize) {
  const auto raw = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes->data()),
                                           static_cast<qsizetype>(bytes->size()));
  QBuffer buffer;
  buffer.setData(raw);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setAutoTransform(true);
  if (scaledSize.isValid()) reader.setScaledSize(scaledSize);
  return reader.read().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Some results are decoded straight into the kept pixels, the others copied there: each must
// hold the pixels Qt's reader gives, row after row without padding.
TEST(MediaImageDecoder, KeepsThePixelsQtDecodesWhateverTheFormat) {
  testing::ensureApplication();
  struct Case {
    const char* name;
    QSize size;
    QImage::Format format;
    const char* encoding;
    uint8_t orientation;  // Exif's: 1 as stored, 6 turned right, 8 turned left
    int64_t maxPixelSize;
    QSize scaled;  // as stored, before the turn; invalid when kept at its size
    QSize shown;
  };
  const std::vector<Case> cases{
      {"opaque PNG", {33, 17}, QImage::Format_RGB32, "PNG", 1, 600, {}, {33, 17}},
      {"opaque PNG scaled", {300, 200}, QImage::Format_RGB32, "PNG", 1, 120, {120, 80}, {120, 80}},
      {"alpha PNG", {31, 20}, QImage::Format_ARGB32, "PNG", 1, 600, {}, {31, 20}},
      {"alpha PNG scaled", {200, 300}, QImage::Format_ARGB32, "PNG", 1, 90, {60, 90}, {60, 90}},
      {"grey PNG", {29, 13}, QImage::Format_Grayscale8, "PNG", 1, 600, {}, {29, 13}},
      {"palette PNG", {30, 11}, QImage::Format_Indexed8, "PNG", 1, 600, {}, {30, 11}},
      {"JPEG", {40, 24}, QImage::Format_RGB32, "JPEG", 1, 600, {}, {40, 24}},
      {"JPEG scaled", {301, 200}, QImage::Format_RGB32, "JPEG", 1, 120, {120, 80}, {120, 80}},
      {"JPEG halved", {320, 200}, QImage::Format_RGB32, "JPEG", 1, 160, {160, 100}, {160, 100}},
      {"grey JPEG", {40, 24}, QImage::Format_Grayscale8, "JPEG", 1, 600, {}, {40, 24}},
      {"turned JPEG", {48, 24}, QImage::Format_RGB32, "JPEG", 6, 600, {}, {24, 48}},
      {"turned JPEG scaled",
       {300, 100},
       QImage::Format_RGB32,
       "JPEG",
       8,
       150,
       {150, 50},
       {50, 150}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto bytes = encoded(sourceImage(c.size, c.format), c.encoding, c.orientation);
    const auto asset = MediaImageDecoder::decode(bytes, "image/x", {c.maxPixelSize});
    ASSERT_TRUE(asset);
    const auto width = static_cast<double>(c.shown.width());
    const auto height = static_cast<double>(c.shown.height());
    EXPECT_EQ(asset->pixelSize, (SizeF{width, height}));
    // The full image's size as it is shown, so a turned photo is boxed the way it stands.
    const auto upright = c.orientation >= 5 ? c.size.transposed() : c.size;
    EXPECT_EQ(asset->pointSize, (SizeF{static_cast<double>(upright.width()),
                                       static_cast<double>(upright.height())}));
    ASSERT_TRUE(asset->image);
    const auto& pixels = *asset->image;
    ASSERT_EQ(pixels.width, c.shown.width());
    ASSERT_EQ(pixels.height, c.shown.height());
    ASSERT_EQ(pixels.bytesPerLine, static_cast<std::size_t>(c.shown.width()) * 4);
    ASSERT_EQ(pixels.byteCount(), pixels.bytesPerLine * static_cast<std::size_t>(pixels.height));
    const auto expected = qtDecode(bytes, c.scaled);
    ASSERT_EQ(expected.size(), c.shown);
    for (int y = 0; y < pixels.height; ++y) {
      ASSERT_EQ(std::memcmp(pixels.data.data() + static_cast<std::size_t>(y) * pixels.bytesPerLine,
                            expected.constScanLine(y),
                            pixels.bytesPerLine),
                0)
          << "row " << y;
    }
  }
}

}  // namespace
}  // namespace brivel::chat
