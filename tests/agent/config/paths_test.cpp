/*
 * Checks how locations are computed from a home directory, a workspace and a working directory
 * string. encodeCwd turns the working directory into a single directory name, and sessionDir
 * places that name under the sessions root, so the encoding must be reversible in effect: two
 * paths that shared a name would share their sessions. The remaining tests pin session file names,
 * the global and workspace layouts, and the fixed file names as literals, so changing a constant
 * in the code fails here.
 */
#include "agent/config/paths.hpp"

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "agent/config/agent_version.hpp"

namespace brivel::agent {
namespace {

namespace fs = std::filesystem;

// The encoding uses "_" as its escape character: "/" becomes "__", ":" becomes "_c" and a literal
// "_" becomes "_u". A leading "." becomes "_d" and the empty path "_e". So "/a_/b" gives "__",
// "a", "_u", "__", "b". Case, spaces, non-ASCII letters and later dots pass through, and a
// trailing slash is kept.
TEST(Paths, EncodeCwdKeepsTheFamiliarFormForPlainPaths) {
  const struct {
    std::string_view path;
    std::string_view name;
  } cases[] = {
      {"/Users/me/proj", "__Users__me__proj"},
      {"/tmp/", "__tmp__"},
      {"/", "__"},
      {"/Mixed Case/\u00fc", "__Mixed Case__\u00fc"},
      {"/Users/user/My:Proj", "__Users__user__My_cProj"},
      {"C:/work", "C_c__work"},
      {"/a_/b", "__a_u__b"},
      {"", "_e"},
      // Never ".", ".." or a hidden name such as ".trash", which listings skip.
      {".", "_d"},
      {"..", "_d."},
      {".trash", "_dtrash"},
      {"a.b", "a.b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(Paths::encodeCwd(c.path), c.name);
  }
}

TEST(Paths, DistinctPathsNeverShareASessionDirectory) {
  // The list pairs paths with the encoded forms of others: "/" encodes to "__", so the relative
  // path "__" must give something else, here "_u_u". Likewise "." against "_d", "" against "_e",
  // and "/a:" against "/a_c".
  const std::string_view paths[] = {"/a:b", "/a/b", "/a__b", "/a_/b", "/a/_b", "/a_u",
                                    "/a_",  "/a",   "",      "/",     "_e",    "__",
                                    ".",    "_d",   "..",    "_d.",   "/a_c",  "/a:",
                                    "/a/",  "a",    "_",     "_u"};
  std::set<std::string> names;
  for (const auto path : paths) {
    const auto name = Paths::encodeCwd(path);
    // A slash left in the name would turn one directory into several nested ones.
    EXPECT_EQ(name.find('/'), std::string::npos) << path;
    names.insert(name);
  }
  // The set drops duplicates, so a smaller size means two paths collided. New entries in the list
  // must therefore be distinct themselves.
  EXPECT_EQ(names.size(), std::size(paths));
}

TEST(Paths, SessionDirStaysInsideTheRoot) {
  const fs::path root = "/h/.brivel/.sessions";
  for (const std::string_view cwd : {".", "..", "", "/"}) {
    SCOPED_TRACE(cwd);
    const auto dir = Paths::sessionDir(cwd, root);
    EXPECT_EQ(dir.parent_path(), root);
    // The plain parent check would pass even for an unencoded "..", since root/".." has root as
    // its textual parent. Normalizing first resolves such a name and exposes the escape.
    EXPECT_EQ(dir.lexically_normal().parent_path(), root);
  }
  EXPECT_EQ(Paths::sessionDir("/Users/me/proj", root), root / "__Users__me__proj");
}

// Times are cut to whole seconds, so the 750 ms of the first case vanish. Rounding goes downwards:
// -1 ms lies in the last second of 1969, whereas rounding towards zero would give 1970. The UUID
// is passed in upper case and expected in lower case.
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
  // This directory is not created here, which lets the last check show that computing paths has no
  // side effect on disk.
  const fs::path home = fs::path(::testing::TempDir()) / "paths-home";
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

// The workspace settings file is named settings.local.json, unlike settings.json in the global
// directory.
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
  // This must stop the test on failure, because the two lines below index into the list. The order
  // of the names is pinned too.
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
  // The exact value is compared only when HOME is set and not empty. Otherwise the test asks no
  // more than a non-empty home directory.
  if (const char* variable = std::getenv("HOME"); variable != nullptr && *variable != '\0') {
    EXPECT_EQ(home, fs::path(variable));
  }
  // Without arguments both functions start from the same home directory, so the sessions root lies
  // inside the default global directory.
  EXPECT_EQ(Paths::globalDir(), home / ".brivel");
  EXPECT_EQ(Paths::sessionsRoot(), home / ".brivel/.sessions");
}

}  // namespace
}  // namespace brivel::agent
