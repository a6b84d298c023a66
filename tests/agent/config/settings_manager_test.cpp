/*
 * Runs SettingsManager against real files in temporary directories. A manager merges a global file
 * with an optional project file, and update changes one scope's document, writes it back and
 * refreshes the merged view. The tests hold it to a few rules: loading creates nothing, keys it
 * does not know survive a rewrite, and a failed load, update or reload leaves both the file and
 * the settings in memory as they were. Errors are told apart by kind and by the path they name.
 */
#include "agent/config/settings_manager.hpp"

#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "agent/config/config_test_support.hpp"
#include "agent/config/settings_error.hpp"
#include "platform/json_coding.hpp"

namespace brivel::agent {
namespace {

namespace fs = std::filesystem;
using test::readText;
using test::writeText;

// Each test gets its own empty home and workspace. Neither contains a .brivel directory at first,
// so tests can tell whether the manager created one.
class SettingsManagerFiles : public ::testing::Test {
 protected:
  fs::path globalDir() const { return home_.path() / ".brivel"; }
  fs::path globalFile() const { return globalDir() / "settings.json"; }
  fs::path project() const { return workspace_.path(); }
  fs::path projectFile() const { return project() / ".brivel/settings.local.json"; }

  // Returns a copy of the error a load fails with, so callers can inspect it after the catch.
  // Passing no cwd loads the global scope alone.
  SettingsError loadError(std::optional<fs::path> cwd) const {
    try {
      (void)SettingsManager::load(globalDir(), cwd);
    } catch (const SettingsError& error) {
      return error;
    }
    // A test helper must still return something when no error came. The failure is recorded first,
    // so the placeholder error below cannot make the test pass.
    ADD_FAILURE() << "load succeeded";
    return SettingsError::missingCwdScope();
  }

  // Comparing parsed JSON ignores key order and spacing. Tests that care about the exact bytes use
  // readText instead.
  static Json readJson(const fs::path& path) { return platform::parseJson(readText(path)); }

  test::TempRoot home_;
  test::TempRoot workspace_;
};

TEST_F(SettingsManagerFiles, LoadWithoutFilesIsEmptyAndCreatesNothing) {
  const auto manager = SettingsManager::load(globalDir(), project());
  // Missing files count as empty documents, not as errors.
  EXPECT_EQ(manager.settings(), Settings{});
  EXPECT_FALSE(fs::exists(globalDir()));
  EXPECT_FALSE(fs::exists(project() / ".brivel"));
}

TEST_F(SettingsManagerFiles, ProjectFileWinsPerTopLevelField) {
  writeText(globalFile(),
            R"({"default_model": "global-model", "default_agent": "g",
                "compaction": {"reserve_tokens": 30000}, "ui": {"show_reasoning": true}})");
  writeText(projectFile(),
            R"({"default_model": "project-model", "compaction": {"enabled": false},
                "ui": {"theme": "apple_dark"}})");
  const auto merged = SettingsManager::load(globalDir(), project()).settings();
  EXPECT_EQ(merged.model(), "project-model");
  EXPECT_EQ(merged.defaultAgent, "g");
  // The project's compaction record replaces the global one as a whole. Its missing keys take the
  // defaults, so the reserve is 16384 and not the global 30000.
  EXPECT_EQ(merged.compaction, (CompactionSettings{false, 16384, 20000}));
  // In the same way the global show_reasoning is lost, because the project file has a ui record of
  // its own.
  EXPECT_EQ(merged.ui, (UiSettings{.theme = UiTheme::appleDark}));

  writeText(projectFile(), R"({"default_agent": "p"})");
  const auto withoutModel = SettingsManager::load(globalDir(), project()).settings();
  EXPECT_EQ(withoutModel.model(), "global-model");
  EXPECT_EQ(withoutModel.defaultAgent, "p");
  // Without a workspace the project file is not consulted, so its "p" no longer hides the global
  // "g".
  EXPECT_EQ(SettingsManager::load(globalDir(), std::nullopt).settings().defaultAgent, "g");
}

TEST_F(SettingsManagerFiles, MalformedFileFailsLoadWithParseErrorNamingIt) {
  // Broken syntax, an empty file, a root that is not an object, an unknown theme and a number one
  // above the 8-bit maximum of 255 are all reported as parse errors. An empty file thus differs
  // from a missing one, which loads as defaults.
  const char* contents[] = {"{not json", "", "[1, 2]", R"({"ui": {"theme": "dark"}})",
                            R"({"ui": {"editor_padding": 256}})"};
  for (const auto* content : contents) {
    SCOPED_TRACE(content);
    writeText(projectFile(), content);
    const auto error = loadError(project());
    EXPECT_EQ(error.kind(), SettingsError::Kind::parse);
    EXPECT_EQ(error.path(), projectFile());
    EXPECT_NE(std::string(error.what()).find(projectFile().string()), std::string::npos);
    EXPECT_EQ(readText(projectFile()), content) << "a bad file is never rewritten";
  }
  fs::remove(projectFile());
  writeText(globalFile(), "{");
  EXPECT_EQ(loadError(std::nullopt).path(), globalFile());
}

// A path that exists but cannot be read as a file must not be mistaken for a missing file, which
// would silently load as empty settings.
TEST_F(SettingsManagerFiles, UnreadableFileIsAReadError) {
  fs::create_directories(globalFile());  // a directory where the file should be
  const auto error = loadError(std::nullopt);
  EXPECT_EQ(error.kind(), SettingsError::Kind::read);
  EXPECT_EQ(error.path(), globalFile());
  EXPECT_FALSE(error.message().empty());
}

TEST_F(SettingsManagerFiles, UpdateOfCwdWithoutProjectChangesNothing) {
  auto manager = SettingsManager::load(globalDir(), std::nullopt);
  bool called = false;
  try {
    // The scope is checked before the callback runs and before the disk is touched, as the flag
    // and the missing directory show.
    manager.update(SettingsScope::cwd, [&](Settings&) { called = true; });
    ADD_FAILURE() << "update succeeded";
  } catch (const SettingsError& error) {
    EXPECT_EQ(error, SettingsError::missingCwdScope());
  }
  EXPECT_FALSE(called);
  EXPECT_FALSE(fs::exists(globalDir()));
}

TEST_F(SettingsManagerFiles, InMemoryManagerChangesSettingsAndWritesNothing) {
  auto manager = SettingsManager::inMemory();
  manager.update(SettingsScope::global, [](Settings& settings) { settings.defaultModel = "m"; });
  EXPECT_EQ(manager.settings().model(), "m");
  // An in-memory manager has no workspace, so the cwd scope is refused just as it is after a load
  // without one.
  EXPECT_THROW(manager.update(SettingsScope::cwd, [](Settings&) {}), SettingsError);
  manager.reload();  // its file location is empty, which reads as the empty document
  EXPECT_EQ(manager.settings(), Settings{});
}

TEST_F(SettingsManagerFiles, UpdateCreatesTheGlobalDirectoryAndLeavesTheProjectFile) {
  const std::string projectContent = R"({"default_model":"p","extra":1})";
  writeText(projectFile(), projectContent);
  auto manager = SettingsManager::load(globalDir(), project());
  manager.update(SettingsScope::global, [](Settings& settings) {
    settings.defaultModel = "g";
    settings.compaction = CompactionSettings{.enabled = false};
  });
  // The exact bytes matter here: sorted keys, two-space indentation and a final newline. Setting
  // enabled alone still writes all three compaction keys, with the defaults filled in.
  EXPECT_EQ(readText(globalFile()),
            "{\n  \"compaction\": {\n    \"enabled\": false,\n    \"keep_recent_tokens\": 20000,\n"
            "    \"reserve_tokens\": 16384\n  },\n  \"default_model\": \"g\"\n}\n");
  EXPECT_EQ(readText(projectFile()), projectContent);
  // The global file now says "g", but the merged view still shows the project's "p". Compaction is
  // absent from the project file, so the global change comes through.
  EXPECT_EQ(manager.settings().model(), "p");
  EXPECT_EQ(manager.settings().compaction->enabled, false);
}

TEST_F(SettingsManagerFiles, UpdateKeepsKeysTheDocumentDoesNotOwn) {
  writeText(globalFile(), R"({"zeta": [1, 2], "default_model": "old", "default_agent": "a",
      "retry": {"max_retries": 2, "jitter": true}, "ui": {"theme": "system", "font": "mono"},
      "compaction": {"enabled": true, "strategy": "x"}})");
  writeText(projectFile(), R"({"foo": 1})");
  auto manager = SettingsManager::load(globalDir(), project());
  // The callback edits the settings of the chosen scope, not the merged view. Resetting a field
  // removes its key from the file.
  manager.update(SettingsScope::global, [](Settings& settings) {
    settings.defaultModel = "new";
    settings.defaultAgent.reset();
    settings.retry.reset();
    settings.ui->theme.reset();
    settings.ui->toolsExpanded = true;
  });
  // Unknown keys survive at the top level (zeta) and inside records that remain (font, strategy).
  // Resetting the whole retry record drops it together with its unknown jitter key, while
  // resetting theme alone removes just that key. Compaction was not edited, yet gains its two
  // missing keys.
  EXPECT_EQ(readJson(globalFile()), platform::parseJson(R"({
      "compaction": {"enabled": true, "keep_recent_tokens": 20000, "reserve_tokens": 16384,
                     "strategy": "x"},
      "default_model": "new",
      "ui": {"font": "mono", "tools_expanded": true},
      "zeta": [1, 2]})"));
  EXPECT_EQ(readText(projectFile()), R"({"foo": 1})");

  // The update goes to the project file this time, again keeping the unknown foo, and the merged
  // view follows at once.
  manager.update(SettingsScope::cwd, [](Settings& settings) { settings.defaultProvider = "p"; });
  EXPECT_EQ(readJson(projectFile()), platform::parseJson(R"({"default_provider": "p", "foo": 1})"));
  EXPECT_EQ(manager.settings().provider(), "p");

  // Only the settings file is left in the directory: no temporary file survives.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(globalDir())) ++entries;
  EXPECT_EQ(entries, 1U);
}

TEST_F(SettingsManagerFiles, UnchangedDocumentIsStillRewrittenSorted) {
  writeText(globalFile(), R"({"ui":{"theme":"system"},"default_model":"m"})");
  auto manager = SettingsManager::load(globalDir(), std::nullopt);
  // Even a callback that changes nothing leads to a write, which puts the file into its sorted and
  // indented form.
  manager.update(SettingsScope::global, [](Settings&) {});
  EXPECT_EQ(readText(globalFile()),
            "{\n  \"default_model\": \"m\",\n  \"ui\": {\n    \"theme\": \"system\"\n  }\n}\n");
}

TEST_F(SettingsManagerFiles, FileBrokenAfterLoadIsNotOverwritten) {
  writeText(globalFile(), R"({"default_model": "m"})");
  auto manager = SettingsManager::load(globalDir(), std::nullopt);
  // The first text is cut off in the middle of the JSON; the second parses but holds an unknown
  // theme. Update must look at the file as it is now, since writing from the state loaded earlier
  // would wipe out what the user has typed.
  const char* broken[] = {R"({"default_model": "m", "ui": )", R"({"ui": {"theme": "dark"}})"};
  for (const auto* content : broken) {
    SCOPED_TRACE(content);
    writeText(globalFile(), content);
    try {
      manager.update(SettingsScope::global, [](Settings& settings) { settings.defaultModel = "x"; });
      ADD_FAILURE() << "update succeeded";
    } catch (const SettingsError& error) {
      EXPECT_EQ(error.kind(), SettingsError::Kind::parse);
      EXPECT_EQ(error.path(), globalFile());
    }
    EXPECT_EQ(readText(globalFile()), content);
    EXPECT_EQ(manager.settings().model(), "m") << "a failed update changes nothing in memory";
  }
}

// Failures are provoked at two stages, creating the directory and encoding the document. The same
// manager is kept throughout, so a change left over from either failure would show up in the last
// check.
TEST_F(SettingsManagerFiles, FailedWritesLeaveMemoryAsItWas) {
  auto manager = SettingsManager::load(globalDir(), std::nullopt);
  writeText(globalDir(), "a file where the directory should be");
  try {
    manager.update(SettingsScope::global, [](Settings& settings) { settings.defaultModel = "x"; });
    ADD_FAILURE() << "update succeeded";
  } catch (const SettingsError& error) {
    EXPECT_EQ(error.kind(), SettingsError::Kind::createDir);
    EXPECT_EQ(error.path(), globalDir());
  }
  // Removes the obstacle, so that the next failure comes from the content and not from the
  // directory.
  fs::remove(globalDir());

  try {
    // The byte 0xFF cannot occur in UTF-8, so the string has no valid JSON form.
    manager.update(SettingsScope::global,
                   [](Settings& settings) { settings.defaultModel = std::string("bad \xff"); });
    ADD_FAILURE() << "update succeeded";
  } catch (const SettingsError& error) {
    EXPECT_EQ(error.kind(), SettingsError::Kind::serialize);
    EXPECT_EQ(error.path(), globalFile());
  }
  // Encoding failed before a settings file came into being, so no empty or partial one is left
  // behind.
  EXPECT_FALSE(fs::exists(globalFile()));

  // A later successful update of the same scope does not carry the failed changes.
  manager.update(SettingsScope::global, [](Settings& settings) { settings.defaultAgent = "a"; });
  // Neither "x" nor the invalid string reappears: default_agent is the sole field set.
  EXPECT_EQ(manager.settings(), (Settings{.defaultAgent = "a"}));
}

TEST_F(SettingsManagerFiles, ReloadIsAllOrNothing) {
  writeText(globalFile(), R"({"default_model": "g1"})");
  writeText(projectFile(), R"({"default_agent": "p1"})");
  auto manager = SettingsManager::load(globalDir(), project());

  // The global file is valid and new, the project file is broken. Taking over "g2" here would
  // leave the manager with a mix of old and new state.
  writeText(globalFile(), R"({"default_model": "g2"})");
  writeText(projectFile(), "{broken");
  EXPECT_THROW(manager.reload(), SettingsError);
  EXPECT_EQ(manager.settings(), (Settings{.defaultModel = "g1", .defaultAgent = "p1"}));

  // With the project file gone, reload succeeds: "g2" arrives and "p1" disappears, because a
  // missing file counts as empty.
  fs::remove(projectFile());
  manager.reload();
  EXPECT_EQ(manager.settings(), (Settings{.defaultModel = "g2"}));
}

// Covers settings kept elsewhere and linked into place. Renaming a new file over the link would
// replace the link and leave its target stale, so the write has to go to the target.
TEST_F(SettingsManagerFiles, LinkedSettingsFileIsUpdatedWhereItPoints) {
  const auto target = home_.path() / "dotfiles/settings.json";
  writeText(target, R"({"default_model": "m"})");
  fs::create_directories(globalDir());
  fs::create_symlink(target, globalFile());
  auto manager = SettingsManager::load(globalDir(), std::nullopt);
  manager.update(SettingsScope::global, [](Settings& settings) { settings.defaultAgent = "a"; });
  EXPECT_TRUE(fs::is_symlink(globalFile()));
  EXPECT_EQ(readJson(target), platform::parseJson(R"({"default_agent": "a", "default_model": "m"})"));
}

}  // namespace
}  // namespace brivel::agent
