#pragma once

#include <QSplitter>

namespace brivel::app {

/// A splitter whose handles are thin rules in the theme's divider colour, so the columns read
/// as separate in light and dark palettes alike.
class DividerSplitter : public QSplitter {
 public:
  explicit DividerSplitter(Qt::Orientation orientation, QWidget* parent = nullptr);

 protected:
  QSplitterHandle* createHandle() override;
};

}  // namespace brivel::app
