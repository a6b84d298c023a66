#include "app/platform/image_resizer.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QMimeData>
#include <QTemporaryDir>
#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <future>
#include <thread>

#include "app/core/image_resizer_error.hpp"
#include "app/platform/attachment_input.hpp"
#include "app/platform/attachment_intake.hpp"
#include "support/fixtures_directory.hpp"
#include "support/answer_bound.hpp"

namespace brivel::app {
namespace {

QImage gradient(int width, int height, QImage::Format format = QImage::Format_RGB32) {
  QImage image(width, height, format);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      image.setPixelColor(x, y, QColor((x * 255) / width, (y * 255) / height, 128, 200));
    }
  }
  return image;
}

QByteArray encoded(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  EXPECT_TRUE(writer.write(image)) << format << ": " << writer.errorString().toStdString();
  return bytes;
}

ImageResizerError::Kind failureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const ImageResizerError& error) {
    return error.kind();
  }
  ADD_FAILURE() << "no ImageResizerError";
  return ImageResizerError::Kind::encodeFailed;
}

// An encoder that records what it was asked and answers with bytes of the sizes given.
struct FakeEncoder {
  explicit FakeEncoder(std::vector<qsizetype> answers) : sizes(std::move(answers)) {}
  std::vector<qsizetype> sizes;
  std::vector<int> qualities{};
  std::vector<QSize> imageSizes{};

  ImageResizer::Encoder encoder() {
    return [this](const QImage& image, double quality) -> std::optional<QByteArray> {
      qualities.push_back(static_cast<int>(std::lround(quality * 100)));
      imageSizes.push_back(image.size());
      const auto index = std::min(qualities.size() - 1, sizes.size() - 1);
      if (sizes[index] < 0) return std::nullopt;
      return QByteArray(sizes[index], 'x');
    };
  }
};

TEST(ImageResizer, AFileComesOutAsJpegAtItsOwnSize) {
  QTemporaryDir folder;
  const auto path = folder.filePath("picture.png");
  ASSERT_TRUE(gradient(1000, 800, QImage::Format_ARGB32).save(path));
  const auto output = ImageResizer::prepare(path);
  EXPECT_EQ(output.mediaType, "image/jpeg");
  EXPECT_EQ(output.originalPixelSize, (runtime::PixelSize{1000, 800}));
  EXPECT_EQ(output.resizedPixelSize, (runtime::PixelSize{1000, 800}));
  ASSERT_GE(output.data.size(), 2u);
  EXPECT_EQ(output.data[0], 0xFF);
  EXPECT_EQ(output.data[1], 0xD8);
}

TEST(ImageResizer, FitsTheLongerSideTo2000) {
  const struct {
    QSize input, output;
  } cases[] = {{{2000, 1200}, {2000, 1200}}, {{4000, 3000}, {2000, 1500}}, {{3000, 6000}, {1000, 2000}},
               {{8000, 3}, {2000, 1}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input.width());
    FakeEncoder fake({100});
    const auto output = ImageResizer::prepare(QImage(c.input, QImage::Format_RGB32), fake.encoder());
    EXPECT_EQ(output.originalPixelSize, (runtime::PixelSize{double(c.input.width()), double(c.input.height())}));
    EXPECT_EQ(output.resizedPixelSize, (runtime::PixelSize{double(c.output.width()), double(c.output.height())}));
    EXPECT_EQ(fake.imageSizes, std::vector<QSize>{c.output});
  }
}

TEST(ImageResizer, QualityLadderStopsAtTheFirstFit) {
  const struct {
    std::vector<qsizetype> sizes;
    std::vector<int> qualities;
    std::optional<ImageResizerError::Kind> failure;
  } cases[] = {
      {{3'538'944}, {85}, std::nullopt},
      {{3'538'945, 3'538'944}, {85, 75}, std::nullopt},
      {{5'000'000}, {85, 75, 65, 55}, ImageResizerError::Kind::payloadTooLarge},
      {{5'000'000, -1}, {85, 75}, ImageResizerError::Kind::encodeFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.qualities.size());
    FakeEncoder fake(c.sizes);
    if (c.failure) {
      EXPECT_EQ(failureOf([&] { (void)ImageResizer::prepare(QImage(20, 20, QImage::Format_RGB32), fake.encoder()); }),
                *c.failure);
    } else {
      EXPECT_EQ(ImageResizer::prepare(QImage(20, 20, QImage::Format_RGB32), fake.encoder()).data.size(),
                static_cast<std::size_t>(c.sizes.back()));
    }
    EXPECT_EQ(fake.qualities, c.qualities);
  }
}

TEST(ImageResizer, UnreadableFilesFailClearly) {
  QTemporaryDir folder;
  QFile text(folder.filePath("x.png"));
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.write("not an image at all");
  text.close();
  // A bitmap header that claims 50000 x 50000 pixels: refused, never allocated.
  QByteArray header("BM", 2);
  const auto put32 = [&](quint32 value) {
    for (int i = 0; i < 4; ++i) header.append(static_cast<char>((value >> (8 * i)) & 0xFF));
  };
  const auto put16 = [&](quint16 value) {
    header.append(static_cast<char>(value & 0xFF));
    header.append(static_cast<char>(value >> 8));
  };
  put32(54); put32(0); put32(54); put32(40); put32(50000); put32(50000); put16(1); put16(24);
  put32(0); put32(0); put32(0); put32(0); put32(0); put32(0);
  QFile huge(folder.filePath("huge.png"));
  ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
  huge.resize(static_cast<qint64>(ImageResizer::maxInputBytes) + 1);
  huge.close();
  // A pipe with no writer: an open that waits for one would stall the intake's queue.
  ASSERT_EQ(::mkfifo(QFile::encodeName(folder.filePath("pipe.png")).constData(), 0600), 0);

  const struct {
    QString path;
    ImageResizerError::Kind kind;
  } cases[] = {{folder.filePath("x.png"), ImageResizerError::Kind::decodeFailed},
               {folder.filePath("missing.png"), ImageResizerError::Kind::decodeFailed},
               {folder.path(), ImageResizerError::Kind::decodeFailed},
               {folder.filePath("pipe.png"), ImageResizerError::Kind::decodeFailed},
               {folder.filePath("huge.png"), ImageResizerError::Kind::fileTooLarge}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    EXPECT_EQ(failureOf([&] { (void)ImageResizer::prepare(c.path); }), c.kind);
  }
  EXPECT_EQ(failureOf([&] { (void)ImageResizer::prepareData(header); }),
            ImageResizerError::Kind::decodeFailed);
}

// Another process swaps the picked name with a pipe again and again, with a writer that serves a
// 7 x 7 picture to whoever opens the pipe. The file is judged by what was opened: a pipe is
// never read, however the swaps fall between a look and an open.
TEST(ImageResizer, ANameSwappedWithAPipeIsNeverReadThrough) {
  QTemporaryDir folder;
  const auto picked = QFile::encodeName(folder.filePath("picked.png"));
  const auto other = QFile::encodeName(folder.filePath("other.png"));
  const auto feed = QFile::encodeName(folder.filePath("feed"));
  ASSERT_TRUE(gradient(12, 8).save(folder.filePath("picked.png")));
  ASSERT_EQ(::mkfifo(other.constData(), 0600), 0);
  ASSERT_EQ(::link(other.constData(), feed.constData()), 0);
  const QByteArray served = encoded(gradient(7, 7), "png");
  std::atomic<bool> stop{false};
  std::jthread feeder([&] {
    // A reader that closes early must not end the test process.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    while (!stop) {
      const int writer = ::open(feed.constData(), O_WRONLY | O_CLOEXEC);
      if (writer < 0) continue;
      if (!stop) (void)::write(writer, served.constData(), static_cast<std::size_t>(served.size()));
      ::close(writer);
    }
  });
  std::jthread swapper([&] {
    while (!stop) {
      ::renameat2(AT_FDCWD, picked.constData(), AT_FDCWD, other.constData(), RENAME_EXCHANGE);
    }
  });
  // The tries go on until both names have been met: a busy machine can keep the swapper off
  // its core while a few hundred tries all find the pipe (or all the picture), so no count of
  // tries is sure to see both.
  int pictures = 0;
  int refusals = 0;
  const auto giveUpAt = std::chrono::steady_clock::now() + test_support::kAnswerBound;
  for (int attempt = 0; attempt < 400 || pictures == 0 || refusals == 0; ++attempt) {
    if (std::chrono::steady_clock::now() > giveUpAt) break;
    try {
      const auto output = ImageResizer::prepare(folder.filePath("picked.png"));
      EXPECT_EQ(output.resizedPixelSize, (runtime::PixelSize{12, 8}));
      ++pictures;
    } catch (const ImageResizerError& error) {
      EXPECT_EQ(error.kind(), ImageResizerError::Kind::decodeFailed);
      ++refusals;
    }
  }
  stop = true;
  swapper.join();
  // A reader lets a writer still waiting in its open go, and one still writing: on a busy
  // machine the feeder may fill the pipe while a read of the resizer held it open, and then
  // waits in its write until someone reads.
  const int release = ::open(feed.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  std::atomic<bool> isFed{false};
  std::jthread drainer([&] {
    std::array<char, 4096> buffer{};
    while (!isFed) {
      if (::read(release, buffer.data(), buffer.size()) <= 0) std::this_thread::yield();
    }
  });
  feeder.join();
  isFed = true;
  drainer.join();
  ::close(release);
  EXPECT_GT(pictures, 0);
  EXPECT_GT(refusals, 0);
}

TEST(ImageResizer, ReadsOrientationAndOtherFormats) {
  QByteArray rotated;
  {
    QBuffer buffer(&rotated);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setTransformation(QImageIOHandler::TransformationRotate90);
    ASSERT_TRUE(writer.write(gradient(40, 20)));
  }
  EXPECT_EQ(ImageResizer::prepareData(rotated).originalPixelSize, (runtime::PixelSize{20, 40}));
  // A large turned photo is decoded straight at its fitted size, turned as well.
  QByteArray large;
  {
    QBuffer buffer(&large);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setTransformation(QImageIOHandler::TransformationRotate90);
    ASSERT_TRUE(writer.write(QImage(4000, 3000, QImage::Format_RGB32)));
  }
  const auto fitted = ImageResizer::prepareData(large);
  EXPECT_EQ(fitted.originalPixelSize, (runtime::PixelSize{3000, 4000}));
  EXPECT_EQ(fitted.resizedPixelSize, (runtime::PixelSize{1500, 2000}));
  for (const char* format : {"webp", "tiff", "bmp"}) {
    SCOPED_TRACE(format);
    const auto output = ImageResizer::prepareData(encoded(gradient(30, 10), format));
    EXPECT_EQ(output.resizedPixelSize, (runtime::PixelSize{30, 10}));
  }
}

// A 64 x 32 picture, red on the left and blue on the right, encoded by heif-enc (which codes
// it 64 x 64 and crops it), then given a quarter turn counter-clockwise: it shows 32 x 64 with
// the blue on top.
QString quarterTurnHeic() {
  return QString::fromStdString(fixturesDirectory() + "/app/quarter-turn.heic");
}

TEST(ImageResizer, ReadsHeicTurnedAndCroppedAsShown) {
  const auto fromFile = ImageResizer::prepare(quarterTurnHeic());
  EXPECT_EQ(fromFile.originalPixelSize, (runtime::PixelSize{32, 64}));
  EXPECT_EQ(fromFile.resizedPixelSize, (runtime::PixelSize{32, 64}));

  QFile file(quarterTurnHeic());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  const auto image = ImageResizer::decode(bytes);
  ASSERT_TRUE(image.has_value());
  ASSERT_EQ(image->size(), QSize(32, 64));
  const QColor top = image->pixelColor(16, 8);
  const QColor bottom = image->pixelColor(16, 56);
  EXPECT_GT(top.blue(), 200) << "blue on top";
  EXPECT_LT(top.red(), 60);
  EXPECT_GT(bottom.red(), 200) << "red below";
  EXPECT_LT(bottom.blue(), 60);

  QMimeData pasted;
  pasted.setData("image/heic", bytes);
  EXPECT_EQ(AttachmentInput::pasted(pasted).loadPreparedImage().output.resizedPixelSize,
            (runtime::PixelSize{32, 64}));

  // Cut short, or claiming 20000 x 20000 pixels (1.6 GB decoded): refused, never allocated.
  QByteArray huge = bytes;
  for (auto at = huge.indexOf("ispe"); at >= 0; at = huge.indexOf("ispe", at + 1)) {
    // After the box's type, its version and flags, then the width and height.
    for (const auto field : {at + 8, at + 12}) {
      const quint32 side = 20000;
      for (int index = 0; index < 4; ++index) {
        huge[field + index] = static_cast<char>((side >> (8 * (3 - index))) & 0xFF);
      }
    }
  }
  ASSERT_NE(huge, bytes);
  for (const auto& broken : {bytes.left(bytes.size() / 2), huge}) {
    EXPECT_EQ(failureOf([&] { (void)ImageResizer::prepareData(broken); }),
              ImageResizerError::Kind::decodeFailed);
    EXPECT_FALSE(ImageResizer::decode(broken).has_value());
  }
}

TEST(AttachmentInput, FilesAndPastes) {
  QTemporaryDir folder;
  const auto path = folder.filePath("cat.png");
  ASSERT_TRUE(gradient(12, 8).save(path));
  const auto file = AttachmentInput::fileURL(path).loadPreparedImage();
  EXPECT_EQ(file.filename, "cat.png");
  EXPECT_EQ(file.output.resizedPixelSize, (runtime::PixelSize{12, 8}));

  QMimeData png;
  png.setData("image/png", encoded(gradient(6, 4), "png"));
  const auto pasted = AttachmentInput::pasted(png).loadPreparedImage();
  EXPECT_EQ(pasted.filename, std::nullopt);
  EXPECT_EQ(pasted.output.resizedPixelSize, (runtime::PixelSize{6, 4}));

  // A broken first item passes to the next type.
  QMimeData mixed;
  mixed.setData("image/png", "broken");
  mixed.setData("image/bmp", encoded(gradient(5, 5), "bmp"));
  EXPECT_EQ(AttachmentInput::pasted(mixed).loadPreparedImage().output.resizedPixelSize,
            (runtime::PixelSize{5, 5}));

  QMimeData text;
  text.setText("just words");
  EXPECT_FALSE(AttachmentInput::hasPastedImage(text));
  EXPECT_EQ(failureOf([&] { (void)AttachmentInput::pasted(text).loadPreparedImage(); }),
            ImageResizerError::Kind::decodeFailed);
  EXPECT_EQ(AttachmentInput::fileTypes().front(), "image/png");
  EXPECT_EQ(AttachmentInput::fileTypes().back(), "image/webp");
}

TEST(AttachmentIntake, HandsOutcomesToTheMainExecutor) {
  std::promise<std::vector<AttachmentIntake::Outcome>> finished;
  std::vector<AttachmentIntake::Outcome> outcomes;
  {
    // The executor runs tasks where they are posted; the test reads them after the join.
    AttachmentIntake intake(runtime::MainExecutor([&](runtime::MainExecutor::Task task) { task(); }));
    QMimeData png;
    png.setData("image/png", encoded(gradient(3, 3), "png"));
    intake.load(AttachmentInput::pasted(png), [&](auto outcome) { outcomes.push_back(std::move(outcome)); });
    intake.load(AttachmentInput::fileURL("/nonexistent.png"),
                [&](auto outcome) { outcomes.push_back(std::move(outcome)); });
    intake.load(AttachmentInput::fileURL("/nonexistent-too.png"), [&](auto outcome) {
      outcomes.push_back(std::move(outcome));
      finished.set_value({});
    });
    ASSERT_EQ(finished.get_future().wait_for(test_support::kAnswerBound), std::future_status::ready);
  }
  ASSERT_EQ(outcomes.size(), 3u);
  EXPECT_TRUE(outcomes[0].image);
  EXPECT_FALSE(outcomes[0].error);
  EXPECT_FALSE(outcomes[1].image);
  EXPECT_TRUE(outcomes[1].error);
}

}  // namespace
}  // namespace brivel::app
