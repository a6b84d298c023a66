/*
 * Hands open descriptors to another process over a unix socket, one message per call. The sender
 * packs its list into one control header; the receiver sizes its buffer from the caller's limit
 * and owns each descriptor as it is read out.
 */
#include "agent/env/linux/descriptor_message.hpp"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace brivel::agent {

int sendDescriptors(int socket, const std::vector<int>& descriptors) {
  // On a stream socket, control data needs at least one byte of real data to travel with, and that
  // byte sets a message apart from the end of the connection, which reads as 0.
  char byte = 0;
  iovec data{&byte, 1};
  const auto bytes = sizeof(int) * descriptors.size();
  std::vector<char> control(CMSG_SPACE(bytes));
  msghdr message{};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = control.data();
  message.msg_controllen = control.size();
  auto* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  // The length leaves out the trailing padding that CMSG_SPACE counts: on 64-bit Linux, three
  // descriptors give 28 here in a buffer of 32.
  header->cmsg_len = CMSG_LEN(bytes);
  std::memcpy(CMSG_DATA(header), descriptors.data(), bytes);
  ssize_t sent = 0;
  do {
    sent = ::sendmsg(socket, &message, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  return sent == 1 ? 0 : (sent < 0 ? errno : EPIPE);
}

std::optional<std::vector<platform::FileDescriptor>> receiveDescriptors(int socket,
                                                                        std::size_t maxCount) {
  char byte = 0;
  iovec data{&byte, 1};
  std::vector<char> control(CMSG_SPACE(sizeof(int) * maxCount));
  msghdr message{};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = control.data();
  message.msg_controllen = control.size();
  ssize_t received = 0;
  do {
    received = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
  } while (received < 0 && errno == EINTR);
  if (received <= 0) return std::nullopt;
  std::vector<platform::FileDescriptor> descriptors;
  for (auto* header = CMSG_FIRSTHDR(&message); header != nullptr;
       header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
    const auto count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (std::size_t index = 0; index < count; ++index) {
      int descriptor = -1;
      std::memcpy(&descriptor, CMSG_DATA(header) + index * sizeof(int), sizeof descriptor);
      descriptors.emplace_back(descriptor);
    }
  }
  // The count is checked as well because padding can admit an extra descriptor without MSG_CTRUNC:
  // on 64-bit Linux, a buffer for one has room for two.
  if ((message.msg_flags & MSG_CTRUNC) != 0 || descriptors.size() > maxCount) descriptors.clear();
  return descriptors;
}

}  // namespace brivel::agent
