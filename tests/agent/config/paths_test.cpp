#include "agent/config/paths.hpp"

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "agent/config/agent_version.hpp"

namespace brivel::agent {
namespace {

namespace fs = std::filesystem;

TEST(Paths, EncodeCwdJoinsSeparatorsIntoOneName) {
  const struct {
    std::string_view path;
    std::string_view name;
  } cases[] = {
      {"", "__"},
      {"/", "__"},
      {"/Users/me/proj", "__Users__me__proj"},
      {"/tmp/", "__tmp__"},
      {"/tmp", "__tmp"},
      {"C:/work", "C____work"},
      {"/a_/b", "__a___b"},
      {"/a/_b", "__a___b"},
      {"/Mixed Case/ü", "__Mixed Case__ü"},
      // A bare "." or ".." would name the sessions root or its parent.
      {".", "__."},
      {"..", "__.."},
      {"...", "..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(Paths::encodeCwd(c.path), c.name);
  }
}

TEST(Paths, SessionDirStaysInsideTheRoot) {
  const fs::path root = "/h/.brivel/.sessions";
  for (const std::string_view cwd : {".", "..", "", "/"}) {
    SCOPED_TRACE(cwd);
    const auto dir = Paths::sessionDir(cwd, root);
    EXPECT_EQ(dir.parent_path(), root);
    EXPECT_EQ(dir.lexically_normal().parent_path(), root);
  }
  EXPECT_EQ(Paths::sessionDir("/Users/me/proj", root), root / "__Users__me__proj");
}

TEST(Paths, SessionFileNameIsUtcGregorianWithLowerCaseUuid) {
  const struct {
    int64_t timestampMs;
    std::string_view expected;
  } cases[] = {
      {1709622489750, "20240305_070809_a1b2c3d4-e5f6-a7b8-c9d0-e1f2a3b4c5d6.jsonl"},
      // 2024-12-31 23:30:00 at UTC-05:00 is already the next year in UTC.
      {1735705800000, "20250101_043000_a1b2c3d4-e5f6-a7b8-c9d0-e1f2a3b4c5d6.jsonl"},
      {0, "19700101_000000_a1b2c3d4-e5f6-a7b8-c9d0-e1f2a3b4c5d6.jsonl"},
      {-1, "19691231_235959_a1b2c3d4-e5f6-a7b8-c9d0-e1f2a3b4c5d6.jsonl"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.timestampMs);
    EXPECT_EQ(Paths::sessionFileName(c.timestampMs, "A1B2C3D4-E5F6-A7B8-C9D0-E1F2A3B4C5D6"),
              c.expected);
  }
}

TEST(Paths, GlobalLayoutUnderAGivenHome) {
  const fs::path home = fs::path(testing::TempDir()) / "paths-home";
  const auto global = Paths::globalDir(home);
  EXPECT_EQ(global, home / ".brivel");
  const struct {
    fs::path actual;
    fs::path expected;
  } cases[] = {
      {Paths::globalSettingsFile(global), home / ".brivel/settings.json"},
      {Paths::sessionsDir(global), home / ".brivel/.sessions"},
      {Paths::skillsDir(global), home / ".brivel/skills"},
      {Paths::globalPromptsDir(global), home / ".brivel/prompts"},
      {Paths::extensionsDir(global), home / ".brivel/extensions"},
      {Paths::agentsDir(global), home / ".brivel/agents"},
      {Paths::agentFile(global, "reviewer"), home / ".brivel/agents/reviewer.md"},
      {Paths::modelsFile(global), home / ".brivel/models.json"},
      {Paths::modelsCacheFile(global), home / ".brivel/models_cache.json"},
      {Paths::cacheDir(global), home / ".brivel/cache"},
      {Paths::logsDir(global), home / ".brivel/logs"},
      {Paths::authDir(global), home / ".brivel/auth"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(c.actual, c.expected);
  }
  EXPECT_FALSE(fs::exists(home)) << "building locations must not create anything";
}

TEST(Paths, WorkspaceLayout) {
  const fs::path cwd = "/w";
  const struct {
    fs::path actual;
    fs::path expected;
  } cases[] = {
      {Paths::cwdConfigDir(cwd), "/w/.brivel"},
      {Paths::cwdAgentsDir(cwd), "/w/.brivel/agents"},
      {Paths::cwdSettingsFile(cwd), "/w/.brivel/settings.local.json"},
      {Paths::cwdSkillsDir(cwd), "/w/.brivel/skills"},
      {Paths::cwdPromptsDir(cwd), "/w/.brivel/prompts"},
      // Beside the workspace's .brivel, not inside it.
      {Paths::cwdAgentsSkillsDir(cwd), "/w/.agents/skills"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(c.actual, c.expected);
  }
}

TEST(Paths, FixedNames) {
  EXPECT_EQ(Paths::brivelDir, ".brivel");
  EXPECT_EQ(Paths::settingsFilename, "settings.json");
  EXPECT_EQ(Paths::localSettingsFilename, "settings.local.json");
  ASSERT_EQ(Paths::contextFilenames.size(), 2U);
  EXPECT_EQ(Paths::contextFilenames[0], "BRIVEL.md");
  EXPECT_EQ(Paths::contextFilenames[1], "Agents.md");
  EXPECT_EQ(Paths::systemPromptFilename, "SYSTEM.md");
  EXPECT_EQ(Paths::appendSystemPromptFilename, "APPEND_SYSTEM.md");
  EXPECT_EQ(AgentVersion::value, "0.0.1-port-in-progress");
}

TEST(Paths, DefaultRootsFollowTheHomeDirectory) {
  // Reads the environment only; the real home is never written to.
  const auto home = Paths::homeDir();
  ASSERT_FALSE(home.empty());
  if (const char* variable = std::getenv("HOME"); variable != nullptr && *variable != '\0') {
    EXPECT_EQ(home, fs::path(variable));
  }
  EXPECT_EQ(Paths::globalDir(), home / ".brivel");
  EXPECT_EQ(Paths::sessionsRoot(), home / ".brivel/.sessions");
}

}  // namespace
}  // namespace brivel::agent
