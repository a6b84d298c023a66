#include <pthread.h>
#include <pthread/qos.h>

#include "platform/background_priority.hpp"

namespace brivel::platform {

void lowerCurrentThreadPriority() noexcept {
  // The class of work that runs for a while and that nobody is watching finish.
  (void)::pthread_set_qos_class_self_np(QOS_CLASS_UTILITY, 0);
}

}  // namespace brivel::platform
