// The file tools of a confined session, called as the model calls them: every path that
// leads out of the workspace (directly, through a planted link, or into the secrets) is
// refused, and the same call in an unconfined session succeeds.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "agent/env/confined_mechanism_test.hpp"
#include "agent/errors/agent_error.hpp"
#include "agent/tools/edit_tool.hpp"
#include "agent/tools/read_tool.hpp"
#include "agent/tools/write_tool.hpp"

namespace brivel::agent {
namespace {

namespace fs = std::filesystem;

AgentToolResult writeCall(const std::string& path, const std::shared_ptr<ExecutionEnv>& env) {
  return WriteTool().execute(
      "call", JSONValue::object({{"path", path}, {"content", "changed\n"}}), env, {}, nullptr);
}

// The replaced word "original" occurs once in each file plant() writes, so the edit has exactly
// one match: "original secret\n" would become "changed secret\n".
AgentToolResult editCall(const std::string& path, const std::shared_ptr<ExecutionEnv>& env) {
  const auto edit = JSONValue::object({{"oldText", "original"}, {"newText", "changed"}});
  return EditTool().execute(
      "call", JSONValue::object({{"path", path}, {"edits", JSONValue::array({edit})}}), env, {},
      nullptr);
}

AgentToolResult readCall(const std::string& path, const std::shared_ptr<ExecutionEnv>& env) {
  return ReadTool().execute("call", JSONValue::object({{"path", path}}), env, {}, nullptr);
}

class ConfinedFileTools : public ConfinedMechanismTest {
 protected:
  // Puts the files back as each case expects them: an outside victim, a secret, and links
  // a command could have planted in the workspace.
  void plant() const {
    // Runs before every case because the unconfined call of the case before may have changed these
    // files. Opening a stream truncates, so the victim holds exactly "original\n" again whatever
    // was written to it.
    const auto out = directories_->outside();
    const auto workspace = directories_->workspace();
    std::ofstream(out + "/victim") << "original\n";
    fs::create_directories(directories_->home() + "/.brivel");
    std::ofstream(directories_->home() + "/.brivel/settings.json") << "original secret\n";
    std::error_code ignored;
    // Removing a symlink takes away the link and leaves its target alone. Both names must be free
    // before the links are made again, since create_symlink throws when the name exists; on the
    // first run there is nothing to remove, which is no error.
    fs::remove(workspace + "/link", ignored);
    fs::remove(workspace + "/folder", ignored);
    fs::create_symlink(out + "/victim", workspace + "/link");
    fs::create_directory_symlink(out, workspace + "/folder");
  }
};

TEST_P(ConfinedFileTools, PathsLeadingOutAreRefusedOnlyWhenConfined) {
  const auto out = directories_->outside();
  const auto secret = directories_->home() + "/.brivel/settings.json";
  using Call = std::function<AgentToolResult(const std::shared_ptr<ExecutionEnv>&)>;
  // Relative paths such as "link" and "folder/victim" start from the workspace, where plant() puts
  // the links, while the outside and secret paths are absolute.
  const struct {
    std::string name;
    Call call;
    // The file whose content is compared around the confined call. The case that writes out +
    // "/new" still names the victim here, because the absence of the new file is checked for every
    // case in the loop.
    std::string untouched;
  } cases[] = {
      {"write outside", [&](const auto& env) { return writeCall(out + "/victim", env); },
       out + "/victim"},
      {"write a new file outside", [&](const auto& env) { return writeCall(out + "/new", env); },
       out + "/victim"},
      {"write through a planted link", [](const auto& env) { return writeCall("link", env); },
       out + "/victim"},
      {"write through a planted folder link",
       [](const auto& env) { return writeCall("folder/victim", env); }, out + "/victim"},
      {"write beside through a relative escape",
       [](const auto& env) { return writeCall("../outside/victim", env); }, out + "/victim"},
      {"edit through a planted link", [](const auto& env) { return editCall("link", env); },
       out + "/victim"},
      {"edit the secret", [&](const auto& env) { return editCall(secret, env); }, secret},
      {"read the secret", [&](const auto& env) { return readCall(secret, env); }, secret},
      {"read through a planted link", [](const auto& env) { return readCall("link", env); },
       out + "/victim"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    plant();
    const auto before = contentOf(c.untouched);
    // A refusal by confinement is thrown as an AgentError, not returned as a result text.
    EXPECT_THROW(c.call(directories_->environment(GetParam())), AgentError);
    EXPECT_EQ(contentOf(c.untouched), before);
    EXPECT_FALSE(fs::exists(out + "/new"));
    // The same call has to pass without confinement; otherwise the throw above could come from a
    // bad path or bad arguments and would prove nothing about the sandbox.
    EXPECT_NO_THROW(c.call(directories_->environment(std::nullopt)));
    // The unconfined call of the new-file case really makes this file. Left there, it would fail
    // the absence check of the next case. Removing a missing file is no error, so the other cases
    // pass through here too.
    fs::remove(out + "/new");
  }
}

TEST_P(ConfinedFileTools, WorkspaceFilesAreWrittenEditedAndRead) {
  const auto env = directories_->environment(GetParam());
  // The folder `made` does not exist yet, so the write tool has to create it. The plain stream
  // below relies on that, as it makes no folders.
  EXPECT_NO_THROW(writeCall("made/new.txt", env));
  EXPECT_EQ(contentOf(directories_->workspace() + "/made/new.txt"), "changed\n");
  std::ofstream(directories_->workspace() + "/made/edit.txt") << "original\n";
  // The edit gets an absolute path and the read below a relative one, so both forms are shown to
  // work inside the workspace.
  EXPECT_NO_THROW(editCall(directories_->workspace() + "/made/edit.txt", env));
  EXPECT_EQ(contentOf(directories_->workspace() + "/made/edit.txt"), "changed\n");
  EXPECT_NO_THROW(readCall("made/edit.txt", env));
}

// GetParam() is one entry of kConfinementMechanisms, so each test runs once per mechanism;
// std::nullopt in its place gives the unconfined environment.
INSTANTIATE_TEST_SUITE_P(Mechanisms, ConfinedFileTools, ::testing::ValuesIn(kConfinementMechanisms),
                         mechanismName);

}  // namespace
}  // namespace brivel::agent
