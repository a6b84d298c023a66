#pragma once

#include <string>

#include "chat/model/chat_tool_activity.hpp"

namespace brivel::chat::testing {

/// Tool calls as the transcript's cards show them, for the card view's tests and screens.
inline ChatToolActivity bashCall(std::string id, int outputLines) {
  ChatToolActivity activity;
  activity.id = ChatActivityID(std::move(id));
  activity.name = "bash";
  activity.arguments = R"({"command":"ls -la /srv/build && make -j8 check"})";
  std::string output;
  for (int line = 1; line <= outputLines; ++line) {
    output += "drwxr-xr-x  4 builder staff  128 Dec 14 06:0" + std::to_string(line % 10) +
              " entry-" + std::to_string(line) + "\n";
  }
  activity.result = output;
  activity.state = ChatToolState::succeeded();
  return activity;
}

inline ChatToolActivity editCall(std::string id) {
  ChatToolActivity activity;
  activity.id = ChatActivityID(std::move(id));
  activity.name = "edit";
  activity.arguments = R"({"path":"src/net/http_client.cpp"})";
  activity.result =
      " 40   HttpClient::HttpClient(Options options)\n"
      " 41       : options_(std::move(options)) {\n"
      "-42   timeout_ = 0;\n"
      "+42   timeout_ = std::chrono::seconds(30);\n"
      "+43   retries_ = 2;\n"
      " 44 }\n"
      "    ...\n"
      " 90 void HttpClient::send() {\n"
      "-91   // no timeout\n";
  activity.state = ChatToolState::succeeded();
  return activity;
}

inline ChatToolActivity failedCall(std::string id) {
  ChatToolActivity activity;
  activity.id = ChatActivityID(std::move(id));
  activity.name = "read";
  activity.arguments = R"({"path":"./config/missing.toml"})";
  activity.result = "No such file: config/missing.toml (errno -2)";
  activity.state = ChatToolState::failed("No such file: config/missing.toml (errno -2)");
  return activity;
}

inline ChatToolActivity runningCall(std::string id) {
  ChatToolActivity activity;
  activity.id = ChatActivityID(std::move(id));
  activity.name = "bash";
  activity.arguments = R"({"command":"cargo test --workspace"})";
  for (int line = 1; line <= 20; ++line) {
    activity.liveOutput =
        activity.liveOutput.appending("   Compiling crate-" + std::to_string(line) + " v0.1.0\n");
  }
  activity.state = ChatToolState::running();
  return activity;
}

}  // namespace brivel::chat::testing
