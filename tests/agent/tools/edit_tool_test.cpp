/*
 * Runs EditTool on a fake environment that holds files and records the operations called on it.
 * The tests separate three outcomes. A call that cannot be applied as asked comes back as a
 * message with null details, a successful one as a diff with the path and the number of edits, and
 * a failed read or write or a cancellation is thrown. Several tests read the call record as well
 * as the file, because a write of identical text would not show in the content.
 */
#include "agent/tools/edit_tool.hpp"

#include <gtest/gtest.h>

#include "agent/tools/support/fake_execution_env.hpp"
#include "agent/tools/support/tool_result_text.hpp"
#include "platform/cancellation_error.hpp"
#include "platform/cancellation_signal.hpp"

namespace brivel::agent {
namespace {

using Call = FakeExecutionEnv::Call;

JSONValue edit(const char* oldText, const char* newText) {
  return JSONValue::object({{"oldText", oldText}, {"newText", newText}});
}

JSONValue editArgs(const char* path, JSONValue::Array edits) {
  return JSONValue::object({{"path", path}, {"edits", JSONValue(std::move(edits))}});
}

AgentToolResult runEdit(const std::shared_ptr<FakeExecutionEnv>& env, const JSONValue& args) {
  return EditTool().execute("call", args, env, {}, nullptr);
}

std::string fortyLines() {
  std::string text;
  for (int i = 1; i <= 40; ++i) text += "line " + std::to_string(i) + (i == 3 ? " target missing here" : "") + "\n";
  return text;
}

TEST(EditTool, DescribesItself) {
  const EditTool tool;
  EXPECT_EQ(tool.name(), "edit");
  EXPECT_EQ(tool.label(), "Edit");
  EXPECT_EQ(tool.promptSnippet(),
            "Make precise file edits with exact text replacement, including multiple disjoint "
            "edits in one call");
  // An assertion that stops the test, since the next check indexes into the list.
  ASSERT_EQ(tool.promptGuidelines().size(), 4u);
  EXPECT_EQ(tool.promptGuidelines()[0],
            "Use edit for precise changes (edits[].oldText must match exactly)");
  // Kept in a local because `schema` and `items` below are references into it.
  const auto parameters = tool.parameters();
  const auto& schema = *parameters.getIf<JSONValue::Object>();
  EXPECT_EQ(schema.at("required"), JSONValue::array({"path", "edits"}));
  const auto& items = schema.at("properties").getIf<JSONValue::Object>()->at("edits")
                          .getIf<JSONValue::Object>()->at("items");
  EXPECT_EQ(items.getIf<JSONValue::Object>()->at("required"),
            JSONValue::array({"oldText", "newText"}));
}

// Every refusal leaves the file as it was and is never written.
TEST(EditTool, RefusalsWriteNothing) {
  // The file text used below is built for these cases. "dup" stands three times on one line.
  // "x\ny" has no exact match but two once indentation is ignored, one indented by spaces and one
  // by a tab. "b\nc" and "a\nb" share the line b. Messages count edits from 1, and where "a" could
  // be replaced but its companion edit is bad, the whole call is refused.
  const struct {
    const char* name;
    JSONValue args;
    std::string text;
  } cases[] = {
      {"not an object", JSONValue("x"), "missing required parameters: path and edits"},
      {"no edits", JSONValue::object({{"path", "f.txt"}}),
       "missing required parameters: path and edits"},
      {"path a number", JSONValue::object({{"path", 1}, {"edits", JSONValue::Array{}}}),
       "missing required parameters: path and edits"},
      {"edit without newText",
       editArgs("f.txt", {JSONValue::object({{"oldText", "a"}})}),
       "each edit must have oldText and newText"},
      {"empty edits", editArgs("f.txt", {}), "edits array is empty"},
      {"empty oldText", editArgs("f.txt", {edit("a", "A"), edit("", "x")}),
       "edit 2: oldText is empty"},
      {"ambiguous", editArgs("f.txt", {edit("dup", "x")}),
       "edit 1: oldText matches 3 places in /w/f.txt; include more surrounding text so that it "
       "matches exactly one"},
      {"ambiguous when indentation ignored", editArgs("f.txt", {edit("x\ny", "z")}),
       "edit 1: oldText matches 2 places in /w/f.txt when indentation is ignored; include more "
       "surrounding text so that it matches exactly one"},
      {"overlap", editArgs("f.txt", {edit("b\nc", "B"), edit("a\nb", "A")}),
       "edits 1 and 2 overlap in /w/f.txt; merge them into one edit"},
      {"not found without context", editArgs("f.txt", {edit("a", "A"), edit("nowhere", "x")}),
       "edit 2: old_string not found in /w/f.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new environment for each case, so the call record checked at the end belongs to this case
    // alone.
    auto env = std::make_shared<FakeExecutionEnv>("/w");
    env->putFile("/w/f.txt", "a\nb\nc\ndup dup dup\n  x\n  y\n\tx\n\ty\n");
    const auto result = runEdit(env, c.args);
    EXPECT_EQ(textOf(result), c.text);
    // Null details tell a refusal from a success, which carries details even when its diff is
    // empty.
    EXPECT_TRUE(result.details.isNull());
    EXPECT_EQ(env->file("/w/f.txt"), "a\nb\nc\ndup dup dup\n  x\n  y\n\tx\n\ty\n");
    for (const auto& call : env->calls()) EXPECT_NE(call.operation, "writeFile");
  }
}

TEST(EditTool, NotFoundShowsNumberedContext) {
  auto env = std::make_shared<FakeExecutionEnv>("/w");
  env->putFile("/w/f.txt", fortyLines());
  const auto result = runEdit(env, editArgs("f.txt", {edit("line 1\n", "one\n"),
                                                  edit("  target missing\nmore", "x"),
                                                  edit("line 9", "nine")}));
  EXPECT_EQ(textOf(result),
            "edit 2: old_string not found in /w/f.txt\n\nFile context around expected location:\n"
            "1\tline 1\n2\tline 2\n3\tline 3 target missing here\n4\tline 4\n5\tline 5\n6\tline 6\n7\tline 7\n"
            "8\tline 8");
  // Two of the three edits could have been applied, yet the file is untouched: edits go in
  // together or not at all.
  EXPECT_EQ(env->file("/w/f.txt"), fortyLines());
}

TEST(EditTool, AppliesEditsAndAnswersWithTheDiff) {
  // Edits are located in the text as it was before the call, so listing c before a gives the same
  // result as file order. A match that ignores indentation replaces the lines with their
  // indentation and inserts newText as given, so "three" ends up unindented. Edits that only touch
  // do not overlap: "a" and "b" in "ab" become "12", and no final newline is added.
  const struct {
    const char* name;
    std::string content;
    JSONValue::Array edits;
    std::string expected;
    std::string diff;
  } cases[] = {
      {"one edit", "a\nb\nc\n", {edit("b", "B")}, "a\nB\nc\n", " 1 a\n-2 b\n+2 B\n 3 c\n"},
      {"reverse order", "a\nb\nc\n", {edit("c", "C"), edit("a", "A")}, "A\nb\nC\n",
       "-1 a\n+1 A\n 2 b\n-3 c\n+3 C\n"},
      {"indentation ignored", "fn {\n    one\n    two\n}\n", {edit("one\ntwo", "three")},
       "fn {\nthree\n}\n", " 1 fn {\n-2     one\n-3     two\n+2 three\n 4 }\n"},
      {"adjacent edits", "ab", {edit("a", "1"), edit("b", "2")}, "12", "-1 ab\n+1 12\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto env = std::make_shared<FakeExecutionEnv>("/w");
    env->putFile("/w/f.txt", c.content);
    const auto result = runEdit(env, editArgs("f.txt", c.edits));
    EXPECT_EQ(textOf(result), c.diff);
    // The count is the number of edits passed in, and the path is the resolved one, "/w/f.txt" for
    // "f.txt".
    EXPECT_EQ(result.details,
              JSONValue::object({{"path", "/w/f.txt"},
                                 {"editsApplied", static_cast<int64_t>(c.edits.size())}}));
    EXPECT_EQ(env->file("/w/f.txt"), c.expected);
  }
}

TEST(EditTool, TrailingSpacesAndLineEndsMustMatch) {
  auto env = std::make_shared<FakeExecutionEnv>("/w");
  env->putFile("/w/f.txt", "  one  \r\n  two\r\n");
  EXPECT_EQ(textOf(runEdit(env, editArgs("f.txt", {edit("one\ntwo", "x")}))),
            "edit 1: old_string not found in /w/f.txt\n\nFile context around expected location:\n"
            "1\t  one  \r\n2\t  two\r\n3\t");
}

TEST(EditTool, UnchangedTextIsNotWritten) {
  auto env = std::make_shared<FakeExecutionEnv>("/w");
  env->putFile("/w/f.txt", "same\n");
  // Replacing a text with itself counts as an applied edit, but the diff is empty and the record
  // ends at the read, with no writeFile.
  const auto result = runEdit(env, editArgs("/w/f.txt", {edit("same", "same")}));
  EXPECT_EQ(textOf(result), "");
  EXPECT_EQ(result.details, JSONValue::object({{"path", "/w/f.txt"}, {"editsApplied", 1}}));
  EXPECT_EQ(env->calls(),
            (std::vector<Call>{{"fileInfo", "/w/f.txt"}, {"readRegularFile", "/w/f.txt"}}));
}

TEST(EditTool, RefusesFilesThatAreNotUtf8) {
  auto env = std::make_shared<FakeExecutionEnv>("/w");
  // The byte e9 followed by a newline is not valid UTF-8. The text to replace is plain ASCII and
  // occurs once, so the refusal comes from the file's encoding and not from a failed match.
  env->putFile("/w/latin1.txt", "caf\xe9\nline\n");
  const auto result = runEdit(env, editArgs("latin1.txt", {edit("line", "LINE")}));
  EXPECT_EQ(textOf(result), "/w/latin1.txt is not valid UTF-8 text; it was left unchanged");
  EXPECT_EQ(env->file("/w/latin1.txt"), "caf\xe9\nline\n");
}

TEST(EditTool, ReadAndWriteFailuresAreThrown) {
  auto env = std::make_shared<FakeExecutionEnv>("/w");
  EXPECT_THROW((void)runEdit(env, editArgs("missing.txt", {edit("a", "b")})), std::exception);
  env->putFile("/w/f.txt", "a\n");
  // "a" occurs once in the file, so the call gets as far as writing and meets the planted failure
  // there.
  env->failOperation("writeFile", "disk full");
  EXPECT_THROW((void)runEdit(env, editArgs("f.txt", {edit("a", "b")})), std::exception);
}

// Stop keeps the file as it was.
TEST(EditTool, AbortedCallWritesNothing) {
  auto env = std::make_shared<FakeExecutionEnv>("/w");
  env->putFile("/w/d/x.txt", "old");
  const auto signal = std::make_shared<platform::CancellationSignal>();
  // Cancelled before the call starts, so the stop is already in force at the tool's first step.
  signal->cancel();
  EXPECT_THROW(
      (void)EditTool().execute("call", editArgs("d/x.txt", {edit("old", "new")}), env, {}, signal),
      platform::CancellationError);
  EXPECT_EQ(env->file("/w/d/x.txt"), "old");
  for (const auto& call : env->calls()) {
    EXPECT_NE(call.operation, "writeFile");
    // The file lies in a subfolder, so preparing that folder for a write would show up here even
    // if the write itself never came.
    EXPECT_NE(call.operation, "createDir");
  }
}

}  // namespace
}  // namespace brivel::agent
