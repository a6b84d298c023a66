/*
 * Checks a direct reader of stored session entries against the full reader. Two tables, one of
 * messages and one of the line text around them, are crossed, so a line is expected to be read
 * directly when both its halves are marked for it. Where the direct reader gives a value, the full
 * reader must accept the same line too, and both values must encode to the same text. Where it
 * gives none, the line is left to the full reader, and the test says nothing of what that one
 * makes of it.
 */
#include "agent/session/direct_session_entry_decoding.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/session/agent_history_segment_line.hpp"
#include "platform/json_decoding_error.hpp"

namespace brivel::agent {
namespace {

// What the full reader makes of a line: the line stored again, or its error.
struct FullOutcome {
  std::optional<std::string> storedAgain;
  std::string error;
};

// Decodes and encodes again, so that two readings can be compared as text. A JsonDecodingError
// becomes the error text and leaves storedAgain empty; another exception type would escape and
// fail the test.
FullOutcome fullOutcome(std::string_view line) {
  try {
    return {encodeSegmentLine(decodeSegmentLine(line)), {}};
  } catch (const platform::JsonDecodingError& error) {
    return {std::nullopt, error.what()};
  }
}

// Messages as a history stores them, each with whether the direct reader takes it whole.
struct MessageShape {
  std::string name;
  std::string json;
  // False means that the direct reader must decline, not that the message is malformed: the rows
  // marked so hold broken JSON as well as well-formed messages with images or custom types.
  bool isDirect;
};

std::vector<MessageShape> messageShapes() {
  const std::string usage =
      R"({"cacheRead":0,"cacheWrite":0,"cost":{"cacheRead":0.0,"cacheWrite":0.0,"input":0.25,)"
      R"("output":1e-07,"total":0.2500001},"input":12,"output":3,"totalTokens":15})";
  // Here and in the next two builders the extra members are spliced in straight after the content,
  // so they must bring their own leading comma. Passing a second content this way makes the
  // repeated-member row.
  const auto reply = [&usage](const std::string& content, const std::string& more = "") {
    return R"({"api":"anthropic-messages","content":)" + content + more +
           R"(,"model":"m","provider":"p","role":"assistant","stopReason":"toolUse",)"
           R"("timestamp":1700000000123,"usage":)" +
           usage + "}";
  };
  const auto prompt = [](const std::string& content, const std::string& more = "") {
    return R"({"content":)" + content + more + R"(,"role":"user","timestamp":1700000000000})";
  };
  const auto result = [](const std::string& content, const std::string& more = "") {
    return R"({"content":)" + content + more +
           R"(,"isError":true,"role":"toolResult","timestamp":5,"toolCallId":"c1",)"
           R"("toolName":"bash"})";
  };
  // The body is JSON source, not plain text. In a raw literal \n stays an escape for the reader to
  // decode, while "a\tb" in an ordinary literal puts a real tab inside the string, which JSON does
  // not allow.
  const auto text = [](const std::string& body) {
    return R"([{"text":")" + body + R"(","type":"text"}])";
  };
  // A pass adds 40 bytes, so 7'500 passes reach 300'000. The doubled backslashes leave JSON
  // escapes in the text, which keeps the reader decoding all the way through a long string.
  std::string huge;
  while (huge.size() < 300'000) huge += "line of a pasted log \\\"quoted\\\" \\u00e9\\n";
  return {
      {"a prompt", prompt(text("hello")), true},
      {"escapes", prompt(text(R"(a\"b\\c\/d\n\t\r\b\f\u0001\u00e9\u20ac)")), true},
      {"a surrogate pair", prompt(text(R"(\ud83d\ude00 and 😀)")), true},
      {"a huge text", prompt(text(huge)), true},
      {"no blocks", prompt("[]"), true},
      {"two blocks", prompt(R"([{"text":"a","type":"text"},{"type":"text","text":"b"}])"), true},
      {"whitespace",
       R"( { "content" : [ { "text" : "a" , "type" : "text" } ] , "role" : "user" ,)"
       R"( "timestamp" : 1 } )",
       true},
      {"a lone surrogate", prompt(text(R"(\ud800)")), false},
      {"an invalid escape", prompt(text(R"(\x41)")), false},
      {"a short \\u escape", prompt(text(R"(\u12)")), false},
      {"a raw control character", prompt(text("a\tb")), false},
      {"ill-formed UTF-8", prompt(text("a\xC3(b")), false},
      {"an image", prompt(R"([{"data":"aGk=","mediaType":"image/png","type":"image"}])"), false},
      {"audio",
       prompt(R"([{"data":"aGk=","mediaType":"audio/wav","transcript":"t","type":"audio"}])"),
       false},
      {"video", prompt(R"([{"duration":1.5,"mediaType":"video/mp4","type":"video","url":"u"}])"),
       false},
      {"a file",
       prompt(R"([{"data":"aGk=","filename":"a.txt","mediaType":"text/plain","type":"file"}])"),
       false},
      {"an unknown block", prompt(R"([{"type":"hologram"}])"), false},
      {"a foreign block member", prompt(R"([{"text":"a","type":"text","x":1}])"), false},
      {"a foreign message member", prompt(text("a"), R"(,"mood":"fine")"), false},
      {"a reply's member on a prompt", prompt(text("a"), R"(,"api":"x")"), false},
      {"a repeated member", prompt(text("a"), R"(,"content":[])"), false},
      {"a null text", prompt(R"([{"text":null,"type":"text"}])"), false},
      {"a fractional timestamp",
       R"({"content":[{"text":"a","type":"text"}],"role":"user","timestamp":1.5})", false},
      {"a reply of every block",
       reply(R"([{"text":"t","textSignature":"s","type":"text"},)"
             R"({"reasoning":"r","reasoningSignature":"rs","redacted":true,"type":"reasoning"},)"
             R"({"reasoning":"r2","type":"reasoning"},)"
             R"({"arguments":{"command":"ls \/tmp","n":[1,2.5,null,true]},"id":"c1","name":"bash",)"
             R"("thoughtSignature":"ts","type":"toolCall"},)"
             R"({"arguments":null,"id":"c2","name":"bash","type":"toolCall"}])"),
       true},
      {"a reply's optional members",
       reply(text("t"),
             R"(,"errorMessage":"e","responseId":"r","responseModel":"rm","turnId":"t")"),
       true},
      {"a reply without usage or stop reason",
       R"({"api":"a","content":[],"model":"m","provider":"p","role":"assistant","timestamp":1})",
       true},
      {"a reply's diagnostics", reply(text("t"), R"(,"diagnostics":[{"a":1}])"), false},
      {"an unknown stop reason",
       R"({"api":"a","content":[],"model":"m","provider":"p","role":"assistant",)"
       R"("stopReason":"bored","timestamp":1})",
       false},
      {"a text block with a call's member", reply(R"([{"id":"c","text":"t","type":"text"}])"),
       false},
      {"a call without arguments", reply(R"([{"id":"c","name":"n","type":"toolCall"}])"), false},
      {"a call of malformed arguments",
       reply(R"([{"arguments":{"a":},"id":"c","name":"n","type":"toolCall"}])"), false},
      {"a usage missing a member",
       R"({"api":"a","content":[],"model":"m","provider":"p","role":"assistant","timestamp":1,)"
       R"("usage":{"input":1}})",
       false},
      {"a tool's result", result(text("out")), true},
      {"a result with details", result(text("out"), R"(,"details":{"exit":0,"lines":["a"]})"),
       true},
      {"a result with null details", result(text("out"), R"(,"details":null)"), false},
      {"a result with an image", result(R"([{"mediaType":"image/png","type":"image","url":"u"}])"),
       false},
      {"a bash execution",
       R"({"command":"ls","exitCode":0,"output":"o","role":"bashExecution","timestamp":1})", false},
      {"a custom message",
       R"({"content":[{"text":"a","type":"text"}],"customType":"c","display":true,"role":"custom",)"
       R"("timestamp":1})",
       false},
      {"an unknown role", R"({"content":[],"role":"oracle","timestamp":1})", false},
  };
}

// Where a message lies: in an entry line as the store writes one, or in one that differs.
struct LineShape {
  std::string name;
  std::string before;
  std::string after;
  bool isDirect;
};

// The message goes between the two halves: head stops after the "message" key, dated closes the
// entry object and tail closes the line. The header row writes its own ending, since there the
// outer type is what differs.
std::vector<LineShape> lineShapes() {
  const std::string head = R"({"entry":{"id":"e1","message":)";
  const std::string tail = R"(,"segmentId":"s1","type":"entry"})";
  const std::string dated = R"("timestamp":"2024-01-02T03:04:05Z","type":"message"})";
  // A root is written by leaving parentId out. The misspelt parrentId must therefore not be passed
  // over, or the entry would turn into a root and lose its parent; a null parentId is left to the
  // full reader as well.
  return {
      {"under a parent", head, R"(,"parentId":"p1",)" + dated + tail, true},
      {"a root", head, "," + dated + tail, true},
      {"a root with a foreign member", head, R"(,"parrentId":"p1",)" + dated + tail, false},
      {"a null parent", head, R"(,"parentId":null,)" + dated + tail, false},
      {"a foreign line member", head, R"(,"parentId":"p1",)" + dated + R"(,"x":1)" + tail, false},
      {"a bad date", head, R"(,"parentId":"p1","timestamp":"yesterday","type":"message"})" + tail,
       false},
      {"another kind's type", head,
       R"(,"parentId":"p1","timestamp":"2024-01-02T03:04:05Z","type":"custom_message"})" + tail,
       false},
      {"a header's type", head,
       R"(,"parentId":"p1",)" + dated + R"(,"segmentId":"s1","type":"header"})", false},
      {"trailing text", head, R"(,"parentId":"p1",)" + dated + tail + "x", false},
  };
}

TEST(DirectSessionEntryDecoding, ReadsWhatTheFullReaderReadsOrLeavesItToIt) {
  for (const auto& message : messageShapes()) {
    for (const auto& place : lineShapes()) {
      SCOPED_TRACE(message.name + ", " + place.name);
      const auto line = place.before + message.json + place.after;
      const auto direct = decodeSegmentEntryLineDirectly(line);
      const auto full = fullOutcome(line);
      // One unfit half is enough to make the direct reader decline: a plain prompt under "a null
      // parent" is expected to give no value, and so is an image under "a root".
      EXPECT_EQ(direct.has_value(), message.isDirect && place.isDirect);
      if (!direct) continue;
      // A fatal check, because the next line dereferences storedAgain. The comparison is between
      // encodings and not with the line itself, whose spacing and escapes may differ from what the
      // encoder writes.
      ASSERT_TRUE(full.storedAgain) << full.error;
      EXPECT_EQ(encodeSegmentLine(AgentHistorySegmentLine{.value = *direct}), *full.storedAgain);
    }
  }
}

}  // namespace
}  // namespace brivel::agent
