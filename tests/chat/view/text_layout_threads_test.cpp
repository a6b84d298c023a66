/*
 * Lays out text on worker threads and draws the results on the GUI thread once the workers are
 * gone. Two workers render the same texts, each through its own cache, into separate slots of one
 * vector; the two sets are then compared and each layout is painted.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <thread>
#include <vector>

#include "chat/markdown/markdown_renderer.hpp"
#include "chat/text/qt_application.hpp"
#include "chat/text/text_layout.hpp"
#include "chat/text/text_layout_cache.hpp"
#include "chat/view/text_layout_painter.hpp"

namespace brivel::chat {
namespace {

// Counts every pixel that is not fully transparent, so the image must be cleared to transparent
// before drawing.
int inkedPixels(const QImage& image) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) count += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
  }
  return count;
}

// Layouts are made on worker threads that have exited by the time the GUI thread draws them:
// only plain data crosses, and the GUI thread opens its own fonts.
TEST(TextLayoutThreads, LayoutsMadeOnExitedWorkersDrawOnTheGuiThread) {
  testing::ensureApplication<QApplication>();
  const std::vector<std::string> texts = {
      "Latin prose with **bold**, *italic* and `code`.\n\n```\nlet x = 1\n```",
      "中文文本的排版测试，包括标点。", "emoji 😀🎉 and more 👍", "| a | b |\n|---|---|\n| c | d |\n\nafter the table"};
  // Sized before the threads start, so no write moves the storage. Worker 1 puts text 2 in slot 1
  // * 4 + 2 = 6.
  std::vector<TextLayout> layouts(texts.size() * 2);
  {
    // Each `jthread` joins when the vector is destroyed at the end of this block, so the layouts
    // are complete before they are read.
    std::vector<std::jthread> workers;
    for (std::size_t worker = 0; worker < 2; ++worker) {
      workers.emplace_back([&, worker] {
        TextLayoutCache cache;
        for (std::size_t i = 0; i < texts.size(); ++i) {
          const auto rendered = MarkdownRenderer::renderWithEntities(texts[i], 400);
          layouts[worker * texts.size() + i] = cache.get(rendered.attributedString, 400);
        }
      });
    }
  }
  TextLayoutPainter painter;
  for (std::size_t i = 0; i < layouts.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(layouts[i], layouts[i % texts.size()]);
    QImage image(420, static_cast<int>(layouts[i].size().height) + 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
      // The painter must end before the pixels are read.
      QPainter qPainter(&image);
      painter.draw(qPainter, layouts[i], {10, 10}, Qt::black);
    }
    EXPECT_GT(inkedPixels(image), 50);
  }
}

}  // namespace
}  // namespace brivel::chat
