#pragma once

// The fake Messages server of the agent_steps benchmark, on 127.0.0.1: it answers the n-th
// request with the n-th reply of a scripted conversation of tool steps, on keep-alive HTTP/1.1
// connections, from one thread of its own.
//
// It is a small server of its own, not an HTTP library's, so that it can note when each
// request arrived as the kernel saw it: the engine is done with a request once it is handed to
// the kernel, and what the server then takes to wake up, read and parse it is not the engine's.

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace brivel::bench {

struct ServedRequest {
  using Clock = std::chrono::steady_clock;

  // When the kernel received the bytes of the request's first read, by its receive timestamp;
  // where the kernel gave none (`hasKernelTimestamp` false), when that read returned.
  Clock::time_point arrived;
  // When the first read of the request returned: the server awake.
  Clock::time_point firstRead;
  // The whole request read and parsed, where an HTTP library would call its handler.
  Clock::time_point started;
  // After the write of the reply's last byte returned.
  Clock::time_point lastByteSent;
  bool hasKernelTimestamp = false;
  // The shell alone, timed by the server after the request came and before its reply went
  // out: the engine then waits for the reply, so this time lies outside every step. Its CPU
  // time on the server's thread is left out of the conversation's.
  double shellMilliseconds = 0;
  double shellCpuMilliseconds = 0;
  int remotePort = 0;
  // Empty for every request but the newest.
  std::string body;
};

// Before each reply the server times the shell alone (`timeShell`, when given), so that each
// bash tool call can be set against the shell timed just before and just after it, under the
// same load. After `steps` tool-call replies every request gets the final text.
class FakeMessagesServer {
 public:
  using Clock = std::chrono::steady_clock;

  explicit FakeMessagesServer(int steps, std::function<Clock::duration()> timeShell = {});
  ~FakeMessagesServer();
  FakeMessagesServer(const FakeMessagesServer&) = delete;
  FakeMessagesServer& operator=(const FakeMessagesServer&) = delete;

  [[nodiscard]] const std::string& baseUrl() const { return baseUrl_; }
  [[nodiscard]] std::vector<ServedRequest> requests();

 private:
  struct Connection;

  void serve();
  // Reads what the connection holds and answers every request it completes; false once the
  // connection is to be closed.
  bool readAndAnswer(Connection& connection);
  void answer(Connection& connection, std::string body);

  int steps_;
  std::function<Clock::duration()> timeShell_;
  int listener_ = -1;
  int stopPipe_[2] = {-1, -1};
  std::string baseUrl_;
  std::mutex mutex_;
  std::vector<ServedRequest> requests_;
  std::thread thread_;
};

}  // namespace brivel::bench
