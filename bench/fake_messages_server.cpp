#include "fake_messages_server.hpp"

#include <fcntl.h>
#include <fmt/core.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <list>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "messages_stream_events.hpp"

namespace brivel::bench {

namespace {

using Clock = std::chrono::steady_clock;
// Members in the order the Messages API sends them ("type" first), as messages_stream_events
// writes them.
using Json = nlohmann::ordered_json;

constexpr std::size_t kToolReplyTextDeltas = 10;
constexpr std::size_t kToolReplyArgumentDeltas = 10;
constexpr int kFinalTextBytes = 2048;
constexpr std::size_t kFinalTextDeltas = 100;
// Far past any request of the conversation: a peer that sends more is cut off.
constexpr std::size_t kMaxHeadBytes = 64 * 1024;
constexpr std::size_t kMaxBodyBytes = 64 * 1024 * 1024;

// ---- The conversation's replies ----------------------------------------------------------------

std::string toolStepReply(int step) {
  std::string body = messageStart() +
                     textBlock(0, fmt::format("Running step {} now.", step), kToolReplyTextDeltas);
  body += sseEvent("content_block_start",
                   Json{{"type", "content_block_start"},
                        {"index", 1},
                        {"content_block", Json{{"type", "tool_use"},
                                               {"id", fmt::format("toolu_{:04}", step)},
                                               {"name", "bash"},
                                               {"input", Json::object()}}}});
  const auto arguments = Json{{"command", fmt::format("echo step {}", step)}}.dump();
  for (const auto& piece : piecesOf(arguments, kToolReplyArgumentDeltas)) {
    body += sseEvent("content_block_delta",
                     Json{{"type", "content_block_delta"},
                          {"index", 1},
                          {"delta", Json{{"type", "input_json_delta"}, {"partial_json", piece}}}});
  }
  body += sseEvent("content_block_stop", Json{{"type", "content_block_stop"}, {"index", 1}});
  return body + messageEnd("tool_use");
}

std::string finalText() {
  std::string text;
  for (int line = 0; static_cast<int>(text.size()) < kFinalTextBytes; ++line) {
    text += fmt::format("Line {} of the summary: every step ran and printed its number.\n", line);
  }
  text.resize(kFinalTextBytes);
  return text;
}

std::string finalReply() {
  return messageStart() + textBlock(0, finalText(), kFinalTextDeltas) + messageEnd("end_turn");
}

// ---- Serving -----------------------------------------------------------------------------------

double threadCpuMilliseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

int64_t nanosecondsOf(const timespec& time) {
  return static_cast<int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// The time `realtime` of CLOCK_REALTIME (the clock of the kernel's receive timestamps) on the
// steady clock, by the offset between the two read together now: the real-time clock read on
// both sides of the steady one.
Clock::time_point steadyTimeOf(const timespec& realtime) {
  timespec before{};
  timespec after{};
  ::clock_gettime(CLOCK_REALTIME, &before);
  const auto steadyNow = Clock::now();
  ::clock_gettime(CLOCK_REALTIME, &after);
  const auto realtimeNow =
      nanosecondsOf(before) + (nanosecondsOf(after) - nanosecondsOf(before)) / 2;
  return steadyNow - std::chrono::nanoseconds(realtimeNow - nanosecondsOf(realtime));
}

// The Content-Length of a request head: 0 when it has none, nothing when it is no number.
std::optional<std::size_t> contentLengthOf(std::string_view head) {
  constexpr std::string_view kName = "\r\ncontent-length:";
  for (std::size_t at = head.find("\r\n"); at != std::string_view::npos;
       at = head.find("\r\n", at + 2)) {
    if (::strncasecmp(head.data() + at, kName.data(), kName.size()) != 0) continue;
    try {
      return std::stoull(std::string(head.substr(at + kName.size())));
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  return 0;
}

void sendAll(int socket, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto sent = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return;  // the peer went: its reply is lost with it
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

}  // namespace

struct FakeMessagesServer::Connection {
  int socket = -1;
  int remotePort = 0;
  std::string buffer;
  // The times of the request being read, set by its first read.
  std::optional<ServedRequest> request;
};

FakeMessagesServer::FakeMessagesServer(int steps, std::function<Clock::duration()> timeShell)
    : steps_(steps), timeShell_(std::move(timeShell)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // Set on the listener, the receive timestamps hold for the connections it accepts, from
  // their first bytes on.
  const int on = 1;
  if (listener_ < 0 || ::pipe2(stopPipe_, O_CLOEXEC) != 0 ||
      ::setsockopt(listener_, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0 ||
      ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 64) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (listener_ >= 0) ::close(listener_);
    for (const int end : stopPipe_) {
      if (end >= 0) ::close(end);
    }
    throw std::runtime_error("could not listen on a loopback port");
  }
  baseUrl_ = fmt::format("http://127.0.0.1:{}/v1", ntohs(address.sin_port));
  thread_ = std::thread([this] { serve(); });
}

FakeMessagesServer::~FakeMessagesServer() {
  const char stop = 0;
  while (::write(stopPipe_[1], &stop, 1) < 0 && errno == EINTR) {
  }
  thread_.join();
  ::close(listener_);
  for (const int end : stopPipe_) ::close(end);
}

std::vector<ServedRequest> FakeMessagesServer::requests() {
  std::scoped_lock lock(mutex_);
  return requests_;
}

void FakeMessagesServer::serve() {
  std::list<Connection> connections;
  std::vector<pollfd> polled;
  for (;;) {
    polled = {pollfd{stopPipe_[0], POLLIN, 0}, pollfd{listener_, POLLIN, 0}};
    for (const auto& connection : connections) polled.push_back({connection.socket, POLLIN, 0});
    if (::poll(polled.data(), polled.size(), -1) < 0) continue;  // EINTR
    if (polled[0].revents != 0) break;
    auto connection = connections.begin();
    for (std::size_t index = 2; index < polled.size(); ++index) {
      if (polled[index].revents == 0 || readAndAnswer(*connection)) {
        ++connection;
        continue;
      }
      ::close(connection->socket);
      connection = connections.erase(connection);
    }
    if (polled[1].revents != 0) {
      sockaddr_in peer{};
      socklen_t length = sizeof peer;
      const int socket =
          ::accept4(listener_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
      if (socket < 0) continue;
      const int on = 1;
      ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      connections.push_back(Connection{socket, ntohs(peer.sin_port), {}, std::nullopt});
    }
  }
  for (const auto& connection : connections) ::close(connection.socket);
}

bool FakeMessagesServer::readAndAnswer(Connection& connection) {
  char data[64 * 1024];
  iovec vector{data, sizeof data};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
  msghdr message{};
  message.msg_iov = &vector;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  const auto count = ::recvmsg(connection.socket, &message, 0);
  const auto returned = Clock::now();
  if (count < 0 && errno == EINTR) return true;
  if (count <= 0) return false;
  // The kernel's timestamp is that of the last segment this read took (tcp_recv_timestamp).
  ServedRequest readTimes;
  readTimes.arrived = returned;
  readTimes.firstRead = returned;
  readTimes.remotePort = connection.remotePort;
  for (auto* header = CMSG_FIRSTHDR(&message); header != nullptr;
       header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_TIMESTAMPNS) continue;
    timespec received{};
    std::memcpy(&received, CMSG_DATA(header), sizeof received);
    readTimes.arrived = steadyTimeOf(received);
    readTimes.hasKernelTimestamp = true;
  }
  if (!connection.request) connection.request = readTimes;
  connection.buffer.append(data, static_cast<std::size_t>(count));
  for (;;) {
    const auto headEnd = connection.buffer.find("\r\n\r\n");
    if (headEnd == std::string::npos) return connection.buffer.size() <= kMaxHeadBytes;
    const std::string_view head(connection.buffer.data(), headEnd + 2);
    const auto bodyLength = contentLengthOf(head);
    if (!bodyLength || *bodyLength > kMaxBodyBytes ||
        !head.starts_with("POST /v1/messages HTTP/1.1\r\n")) {
      fmt::print(stderr, "fake Messages server: a request it does not serve: {}\n",
                 head.substr(0, head.find("\r\n")));
      return false;
    }
    const auto end = headEnd + 4 + *bodyLength;
    if (connection.buffer.size() < end) return true;
    auto body = connection.buffer.substr(headEnd + 4, *bodyLength);
    connection.buffer.erase(0, end);
    answer(connection, std::move(body));
    // A request sent before its reply came began arriving with this read at the latest.
    if (!connection.buffer.empty()) connection.request = readTimes;
  }
}

void FakeMessagesServer::answer(Connection& connection, std::string body) {
  auto request = *std::exchange(connection.request, std::nullopt);
  request.started = Clock::now();
  request.body = std::move(body);
  std::size_t index = 0;
  {
    std::scoped_lock lock(mutex_);
    index = requests_.size();
    // Each body holds the conversation so far: kept for the newest request only, so that the
    // server's memory does not grow with the square of the steps, in the peak it reports.
    if (!requests_.empty()) std::string().swap(requests_.back().body);
    requests_.push_back(std::move(request));
  }
  double shell = 0;
  double shellCpu = 0;
  if (timeShell_) {
    const auto cpuBefore = threadCpuMilliseconds();
    shell = std::chrono::duration<double, std::milli>(timeShell_()).count();
    shellCpu = threadCpuMilliseconds() - cpuBefore;
  }
  const auto step = static_cast<int>(index) + 1;
  const auto reply = step <= steps_ ? toolStepReply(step) : finalReply();
  // The head and the body in two writes, as the HTTP library this server stands in for wrote
  // them, so that the engine reads the reply as it did.
  sendAll(connection.socket,
          fmt::format("HTTP/1.1 200 OK\r\nContent-Length: {}\r\nContent-Type: text/event-stream\r\n"
                      "Keep-Alive: timeout=60, max=1000000\r\n\r\n",
                      reply.size()));
  sendAll(connection.socket, reply);
  const auto lastByteSent = Clock::now();
  std::scoped_lock lock(mutex_);
  requests_[index].shellMilliseconds = shell;
  requests_[index].shellCpuMilliseconds = shellCpu;
  requests_[index].lastByteSent = lastByteSent;
}

}  // namespace brivel::bench
