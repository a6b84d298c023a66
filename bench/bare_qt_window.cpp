// The yardstick for the app's start: a bare Qt Widgets window of the app's first size and
// nothing else, started by `app_start` beside the real app.

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QWidget window;
  window.resize(1200, 800);
  window.show();
  return QApplication::exec();
}
