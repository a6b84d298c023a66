/*
 * Draws a splitter's handles as rules one pixel thick, through a handle class of its own.
 */
#include "app/windows/divider_splitter.hpp"

#include <QPainter>
#include <QSplitterHandle>

#include "app/platform/tokens.hpp"

namespace brivel::app {

namespace {

class DividerHandle : public QSplitterHandle {
 public:
  DividerHandle(Qt::Orientation orientation, QSplitter* parent)
      : QSplitterHandle(orientation, parent) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // The background goes down first, so a translucent divider colour blends with it.
    painter.fillRect(rect(), Tokens::Chrome::windowBackground(palette()));
    painter.fillRect(rect(), Tokens::Chrome::divider(palette()));
  }
};

}  // namespace

DividerSplitter::DividerSplitter(Qt::Orientation orientation, QWidget* parent)
    : QSplitter(orientation, parent) {
  setHandleWidth(1);
}

// Called by QSplitter as widgets are added; the splitter is the handle's parent.
QSplitterHandle* DividerSplitter::createHandle() { return new DividerHandle(orientation(), this); }

}  // namespace brivel::app
