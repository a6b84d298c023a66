#include "agent/messages/message_identity.hpp"

#include "platform/clock.hpp"
#include "platform/uuid.hpp"

namespace brivel::agent {

std::string newMessageId() { return platform::newUuidV4(); }

// The platform clock already gives whole milliseconds as an integer, so no floating-point
// reading has to be converted (and range-checked) here.
int64_t nowMs() { return platform::currentTimeMs(); }

}  // namespace brivel::agent
