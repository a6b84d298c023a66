/*
 * Moves each task into the poster stored at construction, which supplies the queue and its order.
 */
#include "app_runtime/support/main_executor.hpp"

#include <cassert>
#include <utility>

namespace brivel::runtime {

MainExecutor::MainExecutor(Poster poster) : poster_(std::move(poster)) {
  assert(poster_ && "a main executor needs a poster");
}

void MainExecutor::post(Task task) const { poster_(std::move(task)); }

}  // namespace brivel::runtime
