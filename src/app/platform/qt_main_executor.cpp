/*
 * Queues each task on the context object's event loop, even when called from that thread, so a
 * task never runs inside the call.
 */
#include "app/platform/qt_main_executor.hpp"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

namespace brivel::app {

runtime::MainExecutor qtMainExecutor(QObject* context) {
  return runtime::MainExecutor([guard = QPointer<QObject>(context)](runtime::MainExecutor::Task task) {
    if (!guard) return;
    QMetaObject::invokeMethod(guard.data(), std::move(task), Qt::QueuedConnection);
  });
}

}  // namespace brivel::app
