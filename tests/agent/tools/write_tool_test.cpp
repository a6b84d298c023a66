/*
 * Runs the write tool against a fake execution environment that holds files in place of a disk and
 * records the operations asked of it. Most tests go through one helper, then compare the result's
 * text and details, the stored file and the recorded calls. Together they fix the tool's order of
 * work: arguments are checked first, then come the file lookup, the parent directory and the
 * write, so a refusal, a directory failure or a cancelled signal leaves the content unwritten.
 */
#include "agent/tools/write_tool.hpp"

#include <gtest/gtest.h>

#include "agent/tools/support/fake_execution_env.hpp"
#include "agent/tools/support/tool_result_text.hpp"
#include "platform/cancellation_error.hpp"
#include "platform/cancellation_signal.hpp"

namespace brivel::agent {
namespace {

using Call = FakeExecutionEnv::Call;

// Passes a null signal, so these calls cannot be cancelled; the abort test calls execute itself to
// hand one in.
AgentToolResult runWrite(const std::shared_ptr<FakeExecutionEnv>& env, const JSONValue& args) {
  return WriteTool().execute("call", args, env, {}, nullptr);
}

TEST(WriteTool, DescribesItself) {
  const WriteTool tool;
  EXPECT_EQ(tool.name(), "write");
  EXPECT_EQ(tool.label(), "Write");
  EXPECT_EQ(tool.promptSnippet(), "Create or overwrite files");
  EXPECT_EQ(tool.promptGuidelines(),
            std::vector<std::string>{"Use write only for new files or complete rewrites."});
  EXPECT_EQ(tool.description(),
            "Write content to a file. Creates the file if it doesn't exist, overwrites if it does. "
            "Automatically creates parent directories.");
  EXPECT_EQ(tool.parameters(),
            JSONValue::object(
                {{"type", "object"},
                 {"properties",
                  JSONValue::object(
                      {{"path", JSONValue::object({{"type", "string"},
                                                   {"description",
                                                    "Path to the file to write (relative or "
                                                    "absolute)"}})},
                       {"content", JSONValue::object({{"type", "string"},
                                                      {"description",
                                                       "Content to write to the file"}})}})},
                 {"required", JSONValue::array({"path", "content"})}}));
}

TEST(WriteTool, RefusesUnusableArgumentsWithoutTouchingFiles) {
  // In order: arguments that are no object, content missing, content of the wrong type, and a path
  // that is present but null. All four give the same message.
  const JSONValue cases[] = {
      JSONValue("text"),
      JSONValue::object({{"path", "a.txt"}}),
      JSONValue::object({{"path", "a.txt"}, {"content", 42}}),
      JSONValue::object({{"path", nullptr}, {"content", "x"}}),
  };
  for (const auto& args : cases) {
    auto env = std::make_shared<FakeExecutionEnv>();
    const auto result = runWrite(env, args);
    EXPECT_EQ(textOf(result), "missing path or content");
    EXPECT_TRUE(result.details.isNull());
    EXPECT_FALSE(result.terminate.has_value());
    // Even a lookup counts as a call here, so the refusal has to come before the first use of the
    // environment.
    EXPECT_TRUE(env->calls().empty());
  }
}

TEST(WriteTool, WritesAndCountsLines) {
  // The count is the newlines plus one: "a\nb\n" has two and gives 3, "a\nb" gives 2, and empty
  // content still gives 1. A relative path resolves against "/w", and the parent of "/x.txt" is
  // the root itself.
  const struct {
    std::string path;
    std::string content;
    std::string resolved;
    std::string parent;
    int64_t totalLines;
  } cases[] = {
      {"src/new/x.txt", "a\nb\n", "/w/src/new/x.txt", "/w/src/new", 3},
      {"x.txt", "a\nb", "/w/x.txt", "/w", 2},
      {"/x.txt", "", "/x.txt", "/", 1},
      {"/t/\u00e9t\u00e9.txt", "caf\u00e9", "/t/\u00e9t\u00e9.txt", "/t", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto env = std::make_shared<FakeExecutionEnv>("/w");
    // The target exists beforehand in every row, so each one also proves that old content is
    // replaced, not appended to.
    env->putFile(c.resolved, "old content");
    const auto result =
        runWrite(env, JSONValue::object({{"path", c.path}, {"content", c.content}}));
    EXPECT_EQ(textOf(result), "Wrote " + c.resolved);
    EXPECT_EQ(result.details,
              JSONValue::object({{"path", c.resolved}, {"totalLines", c.totalLines}}));
    EXPECT_EQ(env->file(c.resolved), c.content);
    // The whole list is compared, so an extra, missing or reordered call fails, and createDir is
    // expected even when the parent is "/".
    EXPECT_EQ(env->calls(),
              (std::vector<Call>{
                  {"fileInfo", c.resolved}, {"createDir", c.parent}, {"writeFile", c.resolved}}));
  }
}

TEST(WriteTool, DirectoryFailureIsThrownAndNothingWritten) {
  auto env = std::make_shared<FakeExecutionEnv>();
  // createDir comes before writeFile, so its failure must end the call before the file is created.
  env->failOperation("createDir", "denied");
  EXPECT_THROW((void)runWrite(env, JSONValue::object({{"path", "d/x"}, {"content", "x"}})),
               std::exception);
  EXPECT_FALSE(env->file("/w/d/x").has_value());
}

// Stop keeps the file as it was.
TEST(WriteTool, AbortedCallWritesNothing) {
  auto env = std::make_shared<FakeExecutionEnv>("/w");
  env->putFile("/w/d/x.txt", "old");
  const auto signal = std::make_shared<platform::CancellationSignal>();
  // Cancelled before the call starts, so the tool meets a signal that is already set.
  signal->cancel();
  EXPECT_THROW(
      (void)WriteTool().execute(
          "call", JSONValue::object({{"path", "d/x.txt"}, {"content", "new"}}), env, {}, signal),
      platform::CancellationError);
  EXPECT_EQ(env->file("/w/d/x.txt"), "old");
  // A fileInfo call is allowed, since it changes nothing; only the two operations that alter the
  // file system are ruled out.
  for (const auto& call : env->calls()) {
    EXPECT_NE(call.operation, "writeFile");
    EXPECT_NE(call.operation, "createDir");
  }
}

}  // namespace
}  // namespace brivel::agent
