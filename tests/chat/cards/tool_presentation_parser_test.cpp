/*
 * Checks how a tool call's name and JSON arguments become the verb and target shown for it. The
 * name picks both the verb and the argument fields that are looked at; the chosen text is then
 * folded, shortened or kept as it stands, depending on the tool. A missing target and the target
 * "..." are different results, and the tables keep them apart. Paths also depend on HOME, which a
 * scoped helper sets and restores.
 */
#include "chat/cards/tool_presentation_parser.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace brivel::chat {
namespace {

// Sets HOME for one test and puts the old value back.
class HomeDirectory {
 public:
  explicit HomeDirectory(const char* value) {
    // The value is copied, since the setenv or unsetenv below may invalidate the pointer.
    if (const char* old = std::getenv("HOME")) old_ = old;
    // Null removes the variable, while an empty string leaves it set but empty, so both states can
    // be tested.
    if (value == nullptr) {
      unsetenv("HOME");
    } else {
      setenv("HOME", value, 1);
    }
  }
  ~HomeDirectory() {
    if (old_) {
      setenv("HOME", old_->c_str(), 1);
    } else {
      unsetenv("HOME");
    }
  }

 private:
  std::optional<std::string> old_;
};

TEST(ToolPresentationParser, BashTargetsAreFoldedAndClippedCommands) {
  const std::string eighty(80, 'a');
  std::string zeroWidth;
  // Each of these takes three bytes, 1200 in all, which is more than the clip's 1024. They have to
  // be passed over before bytes are counted, or the command behind them would be lost.
  for (int index = 0; index < 400; ++index) zeroWidth += "\u200B";
  // Leading consonants, which the grapheme rules join into one character.
  std::string longCharacter;
  // This is 6000 bytes in a single character, so the limit of 80 characters never applies and the
  // byte limit does. The expected 1023 bytes are 341 whole code points of three bytes; one more
  // would pass 1024.
  for (int index = 0; index < 2'000; ++index) longCharacter += "\u1100";
  // No target means the arguments are incomplete, not an object, or hold a command that is not
  // text; "..." means they were read but the command is missing, null or blank. In the grapheme
  // case the e and its combining accent count as one, making 80 characters in 82 bytes, and the b
  // is cut. Literals are split after a hex escape because a following b would be read as another
  // hex digit.
  const struct {
    const char* name;
    std::string arguments;
    std::optional<std::string> target;
  } cases[] = {
      {"empty arguments", "", std::nullopt},
      {"still streaming", R"({"command":)", std::nullopt},
      {"empty object", "{}", "..."},
      {"null command", R"({"command":null})", "..."},
      {"blank command", R"({"command":" \n\t "})", "..."},
      {"number", R"({"command":5})", std::nullopt},
      {"array at the top", R"(["ls"])", std::nullopt},
      {"trailing text", R"({"command":"ls"} x)", std::nullopt},
      {"folded", R"({"command":"ls\n  -la\t/srv"})", "ls -la /srv"},
      {"line separator folds", "{\"command\":\"a\xE2\x80\xA8" "b\"}", "a b"},
      {"other keys of any type", R"({"command":"ls","timeout":5})", "ls"},
      {"80 characters", R"({"command":")" + eighty + "\"}", eighty},
      {"81 characters", R"({"command":")" + eighty + "b\"}", eighty + "..."},
      {"80 characters counted as graphemes",
       R"({"command":")" + std::string(79, 'a') + "e\xCC\x81" "b\"}",
       std::string(79, 'a') + "e\xCC\x81" "..."},
      {"what draws nothing is passed over before the clip",
       R"({"command":")" + zeroWidth + "ls\u200B -la" + zeroWidth + R"("})", "ls -la"},
      {"only what draws nothing", R"({"command":")" + zeroWidth + R"("})", "..."},
      {"one character longer than the clip's bytes", R"({"command":")" + longCharacter + "\"}",
       longCharacter.substr(0, 1023) + "..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto presentation = ToolPresentationParser::presentation("bash", c.arguments);
    EXPECT_EQ(presentation.verb, "Bash");
    EXPECT_EQ(presentation.target, c.target);
  }
}

TEST(ToolPresentationParser, PathsDropDotSlashAndShowHomeAsTilde) {
  HomeDirectory home("/Users/ann");
  // Only one leading "./" is dropped, and a path of nothing else stays "./". HOME matches whole
  // path components, so /Users/annie is not shortened. A path of blanks is kept, unlike a blank
  // command.
  const struct {
    const char* arguments;
    const char* target;
  } cases[] = {
      {R"({"path":"./src/main.c"})", "src/main.c"},
      {R"({"path":"././x"})", "./x"},
      {R"({"path":"./"})", "./"},
      {R"({"path":"."})", "./"},
      {R"({"path":""})", "./"},
      {"{}", "..."},
      {R"({"path":"   "})", "   "},
      {R"({"path":"/Users/ann"})", "~"},
      {R"({"path":"/Users/ann/x"})", "~/x"},
      {R"({"path":"/Users/annie/x"})", "/Users/annie/x"},
      {R"({"path":"/etc/hosts"})", "/etc/hosts"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    for (const auto* tool : {"read", "write", "edit"}) {
      EXPECT_EQ(ToolPresentationParser::presentation(tool, c.arguments).target, c.target);
    }
  }
  for (const auto* unset : {static_cast<const char*>(nullptr), ""}) {
    // This inner object puts /Users/ann back at the end of each pass. With an empty HOME, a plain
    // prefix test would match every path, so that case must leave the path whole.
    HomeDirectory none(unset);
    EXPECT_EQ(ToolPresentationParser::shortenPath("/Users/ann/x"), "/Users/ann/x");
  }
}

// A path longer than a header keeps holds its two ends, the file name among them, and nothing
// that draws nothing.
TEST(ToolPresentationParser, ALongPathKeepsItsEndsWithinTheTargetBound) {
  const auto path = "/src/" + std::string(5'000, 'a') + "/\u200Btail.txt";
  for (const auto* tool : {"read", "write", "edit"}) {
    SCOPED_TRACE(tool);
    const auto target =
        ToolPresentationParser::presentation(tool, R"({"path":")" + path + R"("})").target;
    ASSERT_TRUE(target);
    // The three extra bytes are for the dots that mark the cut.
    EXPECT_LE(target->size(), 1024U + 3);
    EXPECT_TRUE(target->starts_with("/src/aaa"));
    // The zero-width space stood between the slash and the file name, so this ending also shows
    // that it was removed.
    EXPECT_TRUE(target->ends_with("a/tail.txt")) << target->substr(target->size() - 20);
    EXPECT_NE(target->find("..."), std::string::npos);
  }
}

TEST(ToolPresentationParser, TaskToolsPreferTheirSummaryFields) {
  // Fields are tried in order and a blank one is passed over: blank instructions give way to the
  // prompt. A summary loses white space at its ends but keeps an inner line feed, while a command
  // is folded to single spaces. An id is shown exactly as given, even when empty.
  const struct {
    const char* tool;
    const char* arguments;
    const char* verb;
    const char* target;
  } cases[] = {
      {"Agent", R"({"prompt":"p","instructions":"i"})", "Agent", "i"},
      {"Agent", R"({"prompt":"p","instructions":" \n"})", "Agent", "p"},
      {"Agent", "{}", "Agent", "..."},
      {"Monitor", R"({"summary":" \nBuild the site\n ","command":"make"})", "Monitor", "Build the site"},
      {"Monitor", R"({"summary":"a\nb"})", "Monitor", "a\nb"},
      {"Monitor", R"({"summary":"  ","command":"make  all"})", "Monitor", "make all"},
      {"ScheduleAgent", R"({"run_at":"  in 5 minutes ","summary":"s"})", "Schedule Agent", "in 5 minutes"},
      {"ScheduleAgent", R"({"summary":"s","instructions":"i"})", "Schedule Agent", "s"},
      {"ScheduleAgent", R"({"prompt":"p"})", "Schedule Agent", "p"},
      {"ScheduleProcess", R"({"run_at":" later ","command":"c"})", "Schedule Process", "later"},
      {"ScheduleProcess", R"({"command":"c"})", "Schedule Process", "c"},
      {"TaskStatus", R"({"id":""})", "Task Status", ""},
      {"TaskStatus", R"({"id":" t1 "})", "Task Status", " t1 "},
      {"TaskStop", "{}", "Task Stop", "..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + c.arguments);
    const auto presentation = ToolPresentationParser::presentation(c.tool, c.arguments);
    EXPECT_EQ(presentation.verb, c.verb);
    EXPECT_EQ(presentation.target, std::optional<std::string>(c.target));
  }
}

TEST(ToolPresentationParser, OtherNamesGiveAVerbOfTheirOwnAndNoTarget) {
  // Names are compared exactly, so "Bash" and "bash " are not the bash tool, although the verb
  // looks the same. Only the first letter is raised, and it may grow, as sharp s becomes SS. A
  // name of underscores alone has no words to show and stays as it is; an empty one becomes
  // "Tool".
  const struct {
    const char* name;
    const char* verb;
  } cases[] = {
      {"web_search", "Web search"},
      {"mcp__github__create-issue", "Mcp github create issue"},
      {"Bash", "Bash"},
      {"Read", "Read"},
      {"READ", "READ"},
      {"task_status", "Task status"},
      // A name is one line: white space folded, none at either end.
      {"bash ", "Bash"},
      {"run\n\nthe_job", "Run the job"},
      {"\u200B\u200Bcheck", "Check"},
      {"?", "?"},
      {"", "Tool"},
      {"__", "__"},
      {"\xC3\x9F" "x", "SSx"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The arguments hold a usable command each time, so a missing target can only come from the
    // name.
    const auto presentation = ToolPresentationParser::presentation(c.name, R"({"command":"ls"})");
    EXPECT_EQ(presentation.verb, c.verb);
    EXPECT_FALSE(presentation.target);
  }
}

}  // namespace
}  // namespace brivel::chat
