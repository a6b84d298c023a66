/*
 * Builds ready-made tool activities: finished shell commands, edits and writes, a failed read and
 * a command still running. Each function fills in the id, tool name, JSON arguments, output and
 * state by hand, so no tool is run and no file is touched. Finished calls carry their output in
 * `result`, while the running one has only `liveOutput`. The output is the same on every call with
 * the same arguments, so tests can rely on its exact text.
 */
#pragma once

#include <nlohmann/json.hpp>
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
  // Each row is a sign, a line number and the text, with a space as the sign of an unchanged line.
  // Number 42 appears twice because the added line replaces the removed one, and the dots stand
  // for the lines skipped between 44 and 90.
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

/// An edit of long lines, one of each shape a row can take: code, ideographs, emoji sequences,
/// text after NULs, after escapes and after zero-width spaces, strings of Hebrew and Arabic
/// words, code with Hebrew, Hebrew after tabs and Hebrew with numbers.
inline ChatToolActivity editCallOfLongLines(std::string id) {
  const auto repeated = [](const std::string& piece, int count) {
    std::string text;
    for (int index = 0; index < count; ++index) text += piece;
    return text;
  };
  std::string hebrew;
  std::string arabic;
  // The Hebrew words carry numbers, which mixes left-to-right digits into right-to-left text; the
  // Arabic ones do not.
  for (int word = 0; word < 400; ++word) {
    hebrew += "\u05DE\u05D9\u05DC\u05D4" + std::to_string(word) + " ";
    arabic += "\u0643\u0644\u0645\u0629 ";
  }
  // These are `std::string` values, so the run of NULs is kept at full length instead of ending
  // the text. None of them holds a line feed, which would split one row into two.
  const std::string lines[] = {
      repeated("int total = compute(first, second) + 42; ", 100),
      repeated("\u4E2D\u6587\u5B57\u7B26\u7684\u6D4B\u8BD5\u3002", 100),
      repeated(
          "\U0001F468\u200D\U0001F469\u200D\U0001F467 \U0001F44D\U0001F3FD \U0001F1E9\U0001F1EA ",
          100),
      std::string(300, '\0') + "text after 300 NULs",
      repeated("\x1B[0m\x07", 200) + "text after escapes and bells",
      repeated("\u200B\uFEFF", 300) + "text after zero-width spaces",
      "msg = \"" + hebrew + "\";",
      "msg = \"" + arabic + "\";",
      repeated("printf(\"\u05E9\u05DC\u05D5\u05DD %d\", n); // \u05D4\u05E2\u05E8\u05D4 ", 50),
      repeated("\t\u05E9\u05DC\u05D5\u05DD = (1);", 50),
      hebrew,
  };
  std::string result;
  int number = 1;
  // Each line becomes an added row, numbered from "+1" to "+11".
  for (const auto& line : lines) result += "+" + std::to_string(number++) + " " + line + "\n";
  ChatToolActivity activity;
  activity.id = ChatActivityID(std::move(id));
  activity.name = "edit";
  activity.arguments = R"({"path":"src/strings.txt"})";
  activity.result = result;
  activity.state = ChatToolState::succeeded();
  return activity;
}

// The same message is both the result and the reason held by the failed state.
inline ChatToolActivity failedCall(std::string id) {
  ChatToolActivity activity;
  activity.id = ChatActivityID(std::move(id));
  activity.name = "read";
  activity.arguments = R"({"path":"./config/missing.toml"})";
  activity.result = "No such file: config/missing.toml (errno -2)";
  activity.state = ChatToolState::failed("No such file: config/missing.toml (errno -2)");
  return activity;
}

// No result is set, because the command has not finished.
inline ChatToolActivity runningCall(std::string id) {
  ChatToolActivity activity;
  activity.id = ChatActivityID(std::move(id));
  activity.name = "bash";
  activity.arguments = R"({"command":"cargo test --workspace"})";
  for (int line = 1; line <= 20; ++line) {
    // `appending` hands back the extended output, so it must be assigned for the next line to
    // build on it.
    activity.liveOutput =
        activity.liveOutput.appending("   Compiling crate-" + std::to_string(line) + " v0.1.0\n");
  }
  activity.state = ChatToolState::running();
  return activity;
}

/// A finished write of `content` to `path`.
inline ChatToolActivity writeCall(std::string id, const std::string& path,
                                  const std::string& content) {
  ChatToolActivity activity;
  activity.id = ChatActivityID(std::move(id));
  activity.name = "write";
  // Dumping through the JSON library escapes quotes and line feeds in `content`. Text that is not
  // valid UTF-8 makes `dump` throw.
  activity.arguments = nlohmann::json{{"path", path}, {"content", content}}.dump();
  // The size is in bytes, not characters, so a single "é" in UTF-8 counts as 2.
  activity.result = "Successfully wrote " + std::to_string(content.size()) + " bytes to " + path;
  activity.state = ChatToolState::succeeded();
  return activity;
}

/// The lines "1" to "count", each ended by a line feed, as `seq 1 count` prints them.
inline std::string seqOutput(int count) {
  std::string text;
  // A count of 3 gives "1\n2\n3\n", and 0 or less gives an empty string.
  for (int number = 1; number <= count; ++number) text += std::to_string(number) + "\n";
  return text;
}

}  // namespace brivel::chat::testing
