// Two windows open one stored session: the second only reads it while the first holds it, and
// takes it over at its next prompt once the first has closed. Its transcript then shows the
// first window's turns, in order, before its own prompt.
#include <gtest/gtest.h>

#include <QApplication>
#include <memory>
#include <string>
#include <vector>

#include "../text/qt_application.hpp"
#include "app_runtime/sessions/session_test_support.hpp"
#include "chat/markdown/text_content.hpp"
#include "chat/session/chat_host_view.hpp"
#include "chat/session/transcript_source.hpp"

namespace brivel::chat {
namespace chat_host_take_over_test {

using runtime::session_testing::messagesReply;
using runtime::session_testing::Recorder;
using runtime::session_testing::roseAndFell;
using runtime::session_testing::SessionFixture;

// The text rows of the list, top to bottom.
std::vector<std::string> textRows(const ChatListView& list) {
  std::vector<std::string> lines;
  for (const auto& row : list.rows()) {
    if (const auto* text = row->content.getIf<TextContent>()) lines.push_back(text->plainText);
  }
  return lines;
}

// Runs one turn of `session` with `prompt` to its end.
void runTurn(SessionFixture& fixture, runtime::Session& session, const std::string& prompt) {
  Recorder streaming(session.isStreaming());
  session.send(prompt);
  fixture.waitFor([&] { return roseAndFell(streaming.values()); }, "a turn");
}

TEST(ChatHostTakeOver, TheTakersTranscriptShowsTheOtherWindowsTurnsBeforeItsPrompt) {
  testing::ensureApplication<QApplication>();
  SessionFixture fixture{{messagesReply("Reply to the start."), messagesReply("Reply to A."),
                          messagesReply("Reply to B.")}};
  const auto stored = fixture.createStored();
  auto first = fixture.makeSession(stored);
  fixture.start(*first);
  // A turn stored before the second window opens: its rows show when the second window has read
  // the session, which may be at any time after it opens, and what it reads then is what was
  // stored then. Only once they show is the first window's next turn surely after that read.
  runTurn(fixture, *first, "Start");
  auto second = fixture.makeSession(stored);
  fixture.start(*second);
  ChatHostView host(TranscriptSource::of(second), fixture.main.executor(), {});
  host.resize(500, 400);
  host.show();
  auto& list = host.controller().listView();
  const std::vector<std::string> start{"Start", "Reply to the start."};
  fixture.waitFor([&] { return textRows(list) == start; }, "the second window's first rows");

  runTurn(fixture, *first, "From A");
  bool isStopped = false;
  first->stop([&] { isStopped = true; });
  fixture.waitFor([&] { return isStopped; }, "the first window's stop");
  first.reset();
  fixture.main.drain();
  // Nothing told the second window of the first one's turn yet.
  EXPECT_EQ(textRows(list), start);

  second->send("From B");
  fixture.waitFor(
      [&] {
        const auto rows = textRows(list);
        return !rows.empty() && rows.back() == "Reply to B.";
      },
      "the second window's reply");
  const std::vector<std::string> expected{"Start",  "Reply to the start.", "From A", "Reply to A.",
                                          "From B", "Reply to B."};
  EXPECT_EQ(textRows(list), expected);
}

}  // namespace chat_host_take_over_test
}  // namespace brivel::chat
