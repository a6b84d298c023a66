#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "platform/file/file_descriptor.hpp"

namespace brivel::agent {

/// Sends `descriptors` over the unix socket `socket` in one message (SCM_RIGHTS) with one byte
/// beside them. Gives 0, or the errno of the failed send.
[[nodiscard]] int sendDescriptors(int socket, const std::vector<int>& descriptors);

/// The descriptors of the next message on `socket`, close-on-exec: absent at the end of the
/// connection or when the receive fails (errno set then); empty when the message held none
/// or more than `maxCount` (those are closed).
[[nodiscard]] std::optional<std::vector<platform::FileDescriptor>> receiveDescriptors(
    int socket, std::size_t maxCount);

}  // namespace brivel::agent
