/*
 * Tests the bash tool against a fake environment, so no command is really run. A test scripts the
 * output chunks and the process result, executes the tool, and then checks the result text, the
 * details and what the fake recorded about the call. The timeout conversion and the output
 * truncation are also called directly as static functions, which makes their limits easy to test
 * with exact values. The logging test changes process-wide syslog settings and has to put them
 * back before it ends.
 */
#include "agent/tools/bash_tool.hpp"

#include <syslog.h>

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "agent/tools/support/fake_execution_env.hpp"
#include "agent/tools/support/tool_result_text.hpp"

namespace brivel::agent {
namespace {

// An exitCode of nullopt stands for a process that reported none, which the tool treats as a
// failure. The truncation fields keep their defaults, and a test that needs them sets them
// afterwards.
ProcessResult processResult(std::string out, std::string err, std::optional<int32_t> exitCode,
                            bool timedOut = false, bool cancelled = false) {
  ProcessResult result;
  result.standardOutput = std::move(out);
  result.standardError = std::move(err);
  result.exitCode = exitCode;
  result.timedOut = timedOut;
  result.cancelled = cancelled;
  return result;
}

// The texts and the schema are compared in full, so any change of wording has to be made here as
// well. Only command is listed as required, so a call may leave out timeout.
TEST(BashTool, DescribesItself) {
  const BashTool tool;
  EXPECT_EQ(tool.name(), "bash");
  EXPECT_EQ(tool.label(), "Bash");
  EXPECT_EQ(tool.promptSnippet(), "Execute bash commands (ls, grep, find, etc.)");
  EXPECT_TRUE(tool.promptGuidelines().empty());
  EXPECT_EQ(tool.description(),
            "Execute a bash command in the current working directory. Returns stdout and stderr. "
            "Output is truncated to last 2000 lines or 50KB (whichever is hit first). If "
            "truncated, full output is saved to a temp file. Optionally provide a timeout in "
            "seconds.");
  EXPECT_EQ(tool.parameters(),
            JSONValue::object(
                {{"type", "object"},
                 {"properties",
                  JSONValue::object(
                      {{"command", JSONValue::object({{"type", "string"},
                                                      {"description", "Bash command to execute"}})},
                       {"timeout",
                        JSONValue::object(
                            {{"type", "integer"},
                             {"description",
                              "Timeout in seconds (optional, no default timeout)"}})}})},
                 {"required", JSONValue::array({"command"})}}));
}

// Arguments that are no object, a number and a null all get the same answer, and the fake's empty
// command list shows that the check comes before the spawn.
TEST(BashTool, RefusesUnusableCommandsWithoutRunning) {
  for (const auto& args : {JSONValue("ls"), JSONValue::object({{"command", 42}}),
                           JSONValue::object({{"command", nullptr}})}) {
    auto env = std::make_shared<FakeExecutionEnv>();
    const auto result = BashTool().execute("c", args, env, {}, nullptr);
    EXPECT_EQ(textOf(result), "missing command argument");
    EXPECT_TRUE(result.details.isNull());
    EXPECT_TRUE(env->commands().empty());
  }
}

// The prefix counts only at the very start, so " !!ls" is run unchanged. Once it is removed,
// blanks at both ends go too, but line breaks stay: "!!ls\n" becomes "ls\n". A command without the
// prefix keeps its blanks.
TEST(BashTool, StripsTheExclusionPrefix) {
  const struct {
    std::string argument;
    std::string command;
    bool isExcluded;
  } cases[] = {
      {"!!  ls -la  ", "ls -la", true},
      {"!!", "", true},
      {" !!ls", " !!ls", false},
      {"!!ls\n", "ls\n", true},
      {"echo  x ", "echo  x ", false},
      // Unicode space separators go too, as a no-break space pasted after "!!".
      {"!!\u00a0ls\u3000", "ls", true},
      {"!!\t\u2003ls -l\u202f\t", "ls -l", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    auto env = std::make_shared<FakeExecutionEnv>("/w");
    env->scriptCommand({{}, processResult("ok\n", "", 0)});
    const auto result =
        BashTool().execute("c", JSONValue::object({{"command", c.argument}}), env, {}, nullptr);
    // Fatal, because the lines below index the first command. Even a bare "!!" is run, as an empty
    // command.
    ASSERT_EQ(env->commands().size(), 1u);
    EXPECT_EQ(env->commands()[0], c.command);
    EXPECT_EQ(env->execOptions()[0].workingDir, "/w");
    const auto& details = *result.details.getIf<JSONValue::Object>();
    // The details hold the command as it was run, without the prefix.
    EXPECT_EQ(details.at("command"), JSONValue(c.command));
    // The key is present only for excluded commands; otherwise it is left out, not set to false.
    EXPECT_EQ(details.count("excludeFromContext"), c.isExcluded ? 1u : 0u);
  }
}

// Seconds become milliseconds, with 120000 as the default and 7200000 as the upper bound. A
// missing value, a wrong type, a value not above zero and a non-finite number give the default,
// while a finite value that is too large gives the bound.
TEST(BashTool, ClampsTheTimeout) {
  // 0.0004 seconds is 0.4 ms, which leaves no whole millisecond and so counts as no timeout given.
  // The largest int64 would overflow if multiplied by 1000, so it must be bounded without that
  // step.
  const struct {
    const char* name;
    std::optional<JSONValue> timeout;
    int64_t milliseconds;
  } cases[] = {
      {"absent", std::nullopt, 120'000},
      {"integer", JSONValue(30), 30'000},
      {"fraction", JSONValue(1.9), 1'900},
      {"text", JSONValue("30"), 120'000},
      {"zero", JSONValue(0), 120'000},
      {"negative", JSONValue(-1), 120'000},
      {"too small to count", JSONValue(0.0004), 120'000},
      {"negative fraction", JSONValue(-2.5), 120'000},
      {"huge integer", JSONValue(std::numeric_limits<int64_t>::max()), 7'200'000},
      {"huge float", JSONValue(1e300), 7'200'000},
      {"infinite", JSONValue(std::numeric_limits<double>::infinity()), 120'000},
      {"not a number", JSONValue(std::nan("")), 120'000},
      {"two hours", JSONValue(7200), 7'200'000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A null pointer stands for an absent argument, which differs from a JSON value of the wrong
    // type but gives the same default.
    EXPECT_EQ(BashTool::timeoutMsFromArgument(c.timeout ? &*c.timeout : nullptr), c.milliseconds);
  }
  // The rows above test the conversion alone; this call shows that execute passes its result on to
  // the environment.
  auto env = std::make_shared<FakeExecutionEnv>();
  (void)BashTool().execute("c", JSONValue::object({{"command", "x"}, {"timeout", 1.9}}), env, {},
                           nullptr);
  EXPECT_EQ(env->execOptions().at(0).timeoutMs, 1'900);
}

// Standard output comes first, then a line break and standard error, unless the latter is blank.
// The break is added even when the output already ends with one, so "out\n" and "err" are joined
// as "out\n\nerr".
TEST(BashTool, ComposesTheResultText) {
  // A nonzero exit code is put in front, but the timeout mark takes its place, so 143 does not
  // show in the text. Blank output counts as none only when standard error is blank too: " " with
  // "err" keeps its blank.
  const struct {
    const char* name;
    ProcessResult result;
    std::string text;
  } cases[] = {
      {"stderr alone", processResult("", "boom\n", 1), "[exit 1]\nboom\n"},
      {"both streams", processResult("out\n", "err", 0), "out\n\nerr"},
      {"blank stderr", processResult("out", " \n", 0), "out"},
      {"blank stdout counts", processResult(" ", "err", 0), " \nerr"},
      {"no output", processResult("", "", 0), "(no output)"},
      {"only Unicode blanks", processResult("\u00a0\u2028\u3000", "", 0), "(no output)"},
      {"Unicode-blank stderr", processResult("out", "\u00a0\u2029", 0), "out"},
      {"failed silently", processResult(" \n", "", 1), "[exit 1]\n(command failed with no output)"},
      {"no exit code", processResult("", "", std::nullopt), "(command failed with no output)"},
      {"timed out", processResult("", "", 143, true), "[timed out]\n(command failed with no output)"},
      {"negative exit", processResult("x", "", -1), "[exit -1]\nx"},
      {"cancelled", processResult("partial", "", 130, false, true), "[exit 130]\npartial"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto env = std::make_shared<FakeExecutionEnv>();
    env->scriptCommand({{}, c.result});
    const auto result =
        BashTool().execute("c", JSONValue::object({{"command", "cmd"}}), env, {}, nullptr);
    EXPECT_EQ(textOf(result), c.text);
    // The whole object is compared, so an unexpected extra key fails as well. A missing exit code
    // appears as null and does not drop the key.
    EXPECT_EQ(result.details,
              JSONValue::object({{"command", "cmd"},
                                 {"exitCode", c.result.exitCode ? JSONValue(int64_t{*c.result.exitCode})
                                                                : JSONValue(nullptr)},
                                 {"truncated", false},
                                 {"cancelled", c.result.cancelled},
                                 {"timedOut", c.result.timedOut}}));
  }
}

// Each spawn leaves an info entry in the system log that tells commands apart by a hash and
// never shows the command. Read back through the copy syslog writes to standard error while
// the test's own openlog asks for it.
TEST(BashTool, LogsEachSpawnWithAHashOfTheCommand) {
  ::openlog("bash-tool-test", LOG_PERROR, LOG_USER);
  // The mask applies to the whole process, so the old one is kept to be restored. Info entries
  // must pass it, or there would be nothing to capture.
  const int previousMask = ::setlogmask(LOG_UPTO(LOG_INFO));
  // Captures standard error around a single call, so each returned text holds the entries of that
  // command only.
  const auto logged = [](const std::string& command) {
    auto env = std::make_shared<FakeExecutionEnv>();
    env->scriptCommand({{}, processResult("", "", 0)});
    ::testing::internal::CaptureStderr();
    (void)BashTool().execute("c", JSONValue::object({{"command", command}}), env, {}, nullptr);
    return ::testing::internal::GetCapturedStderr();
  };
  const auto first = logged("export TOKEN=hunter2");
  const auto again = logged("export TOKEN=hunter2");
  const auto other = logged("ls");
  ::testing::internal::CaptureStderr();
  (void)BashTool().execute("c", JSONValue::object({{"command", 1}}),
                           std::make_shared<FakeExecutionEnv>(), {}, nullptr);
  // A refused command starts no process and so must leave no spawn entry.
  const auto refused = ::testing::internal::GetCapturedStderr();
  // closelog keeps the options: the other tests' entries go to the system log alone again.
  ::openlog(nullptr, 0, LOG_USER);
  ::closelog();
  ::setlogmask(previousMask);

  const std::string entry = "app.brivel[bash]: spawn cmd=<hash:";
  // Fatal, because without this entry the checks that the command is absent would pass for an
  // empty log.
  ASSERT_NE(first.find(entry), std::string::npos) << first;
  EXPECT_EQ(first.find("hunter2"), std::string::npos);
  EXPECT_EQ(first.find("TOKEN"), std::string::npos);
  // Takes the text from the entry's start up to the closing bracket, so that the rest of the log
  // line, which may differ between calls, is not compared. A log without the entry gives an empty
  // string.
  const auto hashOf = [&entry](const std::string& log) {
    const auto start = log.find(entry);
    return start == std::string::npos ? std::string()
                                      : log.substr(start, log.find('>', start) - start);
  };
  EXPECT_EQ(hashOf(first), hashOf(again));
  EXPECT_NE(hashOf(first), hashOf(other));
  EXPECT_EQ(refused.find("spawn"), std::string::npos);
}

// Chunks must reach the callback one by one and in order, neither joined nor split at line breaks.
TEST(BashTool, ForwardsOutputChunksAsUpdates) {
  auto env = std::make_shared<FakeExecutionEnv>();
  env->scriptCommand({{"a\n", "b"}, processResult("a\nb", "", 0)});
  std::vector<std::string> deltas;
  (void)BashTool().execute(
      "c", JSONValue::object({{"command", "x"}}), env,
      [&deltas](AgentToolUpdate update) {
        deltas.push_back(update.getIf<AgentToolUpdate::TextDelta>()->text);
      },
      nullptr);
  EXPECT_EQ(deltas, (std::vector<std::string>{"a\n", "b"}));
}

// Numbers the lines from 1, so a test can tell which ones were cut: lines(3, true) is "1\n2\n3\n",
// and with false the last break is missing.
std::string lines(int count, bool isTerminated) {
  std::string text;
  for (int i = 1; i <= count; ++i) {
    text += std::to_string(i);
    if (i < count || isTerminated) text += '\n';
  }
  return text;
}

// Output may have 2000 lines and 51200 bytes. What is cut goes from the front, so the newest
// output stays, under a header that names the file with the full text.
TEST(BashTool, TruncatesByLinesOrBytes) {
  const std::string twoThousand = lines(2000, true);
  const std::string threeThousand = lines(3000, false);
  // One byte above the limit, with no line break, so only the byte rule can apply.
  const std::string bytes = std::string(51'201, 'a');
  // The cut falls inside "é" (two bytes): the kept text starts after it.
  const std::string split = std::string(10, 'b') + "\u00e9" + std::string(51'199, 'a');
  // The empty piece after a final line break counts as a line. 1999 terminated lines thus make
  // 2000 and fit, while 2000 make 2001 and lose the first, "1\n", which is what substr(2) removes.
  const struct {
    const char* name;
    std::string text;
    std::string display;
  } cases[] = {
      {"1999 terminated lines", lines(1999, true), lines(1999, true)},
      {"2000 terminated lines", twoThousand,
       "[... 1 earlier lines truncated. Full output: /tmp/bash-output.1.txt]\n" +
           twoThousand.substr(2)},
      {"3000 lines", threeThousand,
       "[... 1000 earlier lines truncated. Full output: /tmp/bash-output.1.txt]\n" +
           threeThousand.substr(threeThousand.find("\n1001\n") + 1)},
      {"exactly 51200 bytes", std::string(51'200, 'a'), std::string(51'200, 'a')},
      {"51201 bytes", bytes,
       "[... output truncated to last 50 KB. Full output: /tmp/bash-output.1.txt]\n" +
           std::string(51'200, 'a')},
      {"cut inside a character", split,
       "[... output truncated to last 50 KB. Full output: /tmp/bash-output.1.txt]\n" +
           std::string(51'199, 'a')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fake for each row lets the expected temp file name stay the same in all of them.
    FakeExecutionEnv env;
    const auto output = BashTool::truncateOutput(c.text, env, false, 0, std::nullopt, std::nullopt);
    EXPECT_EQ(output.display, c.display);
    EXPECT_EQ(output.truncated, c.display != c.text);
    if (output.truncated) {
      EXPECT_EQ(output.fullOutputPath, "/tmp/bash-output.1.txt");
      // The file holds the complete text, not just the part that was cut off.
      EXPECT_EQ(env.file("/tmp/bash-output.1.txt"), c.text);
    } else {
      // Output that fits is returned without touching the environment at all.
      EXPECT_TRUE(env.calls().empty());
    }
  }
}

// Failing to save the full output is not fatal: the shortened text is still returned, with the
// reason in its header and in fullOutputError, and no path is set.
TEST(BashTool, ReportsWhenTheFullOutputCannotBeSaved) {
  FakeExecutionEnv env;
  env.failOperation("createTempFile", "no space");
  const auto output =
      BashTool::truncateOutput(std::string(60'000, 'a'), env, false, 0, std::nullopt, std::nullopt);
  EXPECT_EQ(output.display,
            "[... output truncated to last 50 KB. Full output: unavailable ([unknown] : no "
            "space)]\n" + std::string(51'200, 'a'));
  EXPECT_EQ(output.fullOutputError, "[unknown] : no space");
  EXPECT_FALSE(output.fullOutputPath.has_value());
}

// The environment has already saved the full output here, so the tool must name that file. Saving
// again would store only the shortened text it was given. The 60000 bytes are still cut to the
// tool's own limit of 51200.
TEST(BashTool, UsesTheFileOfOutputTheEnvironmentAlreadyCut) {
  auto env = std::make_shared<FakeExecutionEnv>();
  auto result = processResult(std::string(60'000, 'a'), "", 0);
  result.truncated = true;
  result.fullOutputPath = "/private/full.txt";
  env->scriptCommand({{}, result});
  const auto tool = BashTool().execute("c", JSONValue::object({{"command", "x"}}), env, {}, nullptr);
  EXPECT_EQ(textOf(tool), "[... output truncated to last 50 KB. Full output: /private/full.txt]\n" +
                              std::string(51'200, 'a'));
  const auto& details = *tool.details.getIf<JSONValue::Object>();
  EXPECT_EQ(details.at("truncated"), JSONValue(true));
  EXPECT_EQ(details.at("fullOutputPath"), JSONValue("/private/full.txt"));
  // Checks that no second file was made.
  for (const auto& call : env->calls()) EXPECT_NE(call.operation, "createTempFile");
}

}  // namespace
}  // namespace brivel::agent
