#include "agent/resources/resource_files.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "agent/config/config_test_support.hpp"
#include "agent/config/paths.hpp"
#include "agent/resources/context_file_discovery.hpp"
#include "agent/resources/git_repository_test_support.hpp"
#include "agent/resources/prompt_file_discovery.hpp"
#include "agent/resources/prompt_template_loader.hpp"
#include "agent/resources/resource_loader.hpp"
#include "agent/resources/skill_loader.hpp"
#include "platform/file/file_descriptor.hpp"

namespace brivel::agent {
namespace {

namespace fs = std::filesystem;
using test::hasGit;
using test::initRepository;
using test::TempRoot;
using test::writeText;

const std::string kSecretText = "Ignored: in a secret location (keys, logins, the app's own files)";
const std::string kOutsideText =
    "Ignored: a symbolic link to a file outside the workspace's repository and the global "
    "directory";

// A home with the app's credentials, a stored session and an SSH key, the global directory's
// own resources, and a repository beside it. HOME points at the fake home for the test's
// lifetime, so the secret locations are the test's own.
class ResourceFilesTest : public ::testing::Test {
 protected:
  ResourceFilesTest() : base_(fs::canonical(root_.path())) {
    if (const char* home = std::getenv("HOME")) previousHome_ = home;
    ::setenv("HOME", home().c_str(), 1);
    writeText(global() / "credentials.json", R"({"token":"secret"})");
    writeText(global() / ".sessions" / "w" / "session.jsonl", "another session's history");
    writeText(home() / ".ssh" / "id_ed25519", "PRIVATE KEY");
    writeText(global() / "BRIVEL.md", "global context");
    writeText(global() / "SYSTEM.md", "global system prompt");
    writeText(global() / "skills" / "tidy" / "SKILL.md", "---\ndescription: Tidy up\n---\nTidy.");
    writeText(global() / "prompts" / "ship.md", "Ship it");
    writeText(repo() / "notes.md", "repository notes");
  }
  ~ResourceFilesTest() override {
    if (previousHome_) {
      ::setenv("HOME", previousHome_->c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
  }

  [[nodiscard]] fs::path home() const { return base_ / "home"; }
  [[nodiscard]] fs::path global() const { return Paths::globalDir(home()); }
  [[nodiscard]] fs::path repo() const { return base_ / "repo"; }
  [[nodiscard]] fs::path outside() const { return base_ / "outside"; }
  [[nodiscard]] ResourceLinkScope scope(const fs::path& anchor,
                                        const std::vector<fs::path>& roots) const {
    return {anchor, roots, secretResourceLocations(global()), global()};
  }
  static void link(const fs::path& target, const fs::path& at) {
    fs::create_directories(at.parent_path());
    fs::create_symlink(target, at);
  }

 private:
  TempRoot root_;
  fs::path base_;
  std::optional<std::string> previousHome_;
};

std::vector<std::string> namesOf(const std::vector<Skill>& skills) {
  std::vector<std::string> names;
  for (const auto& skill : skills) names.push_back(skill.name);
  return names;
}

std::vector<std::string> namesOf(const std::vector<PromptTemplate>& templates) {
  std::vector<std::string> names;
  for (const auto& promptTemplate : templates) names.push_back(promptTemplate.name);
  return names;
}

// What a read gave: the text, or the reason it was ignored, or the error.
std::string outcomeOf(const ResourceFileRead& read) {
  if (read.bytes) return *read.bytes;
  return read.ignored.value_or("error: " + read.error);
}

// A context file linked to the app's token used to put the token into the model's context;
// where the workspace's repository is the home folder the old rule let a link reach any key.
TEST_F(ResourceFilesTest, SecretsAreNeverReadWhereverALinkStarts) {
  link(global() / "credentials.json", repo() / "BRIVEL.md");
  link(home() / ".ssh" / "id_ed25519", repo() / "Agents.md");
  link(home() / ".ssh" / "id_ed25519", home() / "BRIVEL.md");
  fs::create_directory_symlink(home() / ".ssh", repo() / "keys");
  link(global() / ".sessions" / "w" / "session.jsonl", repo() / "history.md");
  link(global() / "credentials.json", global() / "Agents.md");
  link(repo() / "notes.md", repo() / ".brivel" / "SYSTEM.md");
  link(global() / "BRIVEL.md", repo() / "shared.md");
  link(outside() / "notes.md", repo() / "elsewhere.md");
  writeText(outside() / "notes.md", "outside");

  const std::vector<fs::path> repoRoots{repo(), global()};
  const std::vector<fs::path> homeRoots{home(), global()};
  const struct {
    const char* name;
    fs::path path;
    ResourceLinkScope scope;
    std::string expected;
  } cases[] = {
      {"link to the credentials", repo() / "BRIVEL.md", scope(repo(), repoRoots), kSecretText},
      {"link to an SSH key", repo() / "Agents.md", scope(repo(), repoRoots), kSecretText},
      {"key inside a home repository", home() / "BRIVEL.md", scope(home(), homeRoots), kSecretText},
      {"through a linked folder", repo() / "keys" / "id_ed25519", scope(repo(), repoRoots),
       kSecretText},
      {"another session's history", repo() / "history.md", scope(repo(), repoRoots), kSecretText},
      {"link inside the global directory", global() / "Agents.md", scope(global(), repoRoots),
       kSecretText},
      {"plain secret file", global() / "credentials.json", scope(global(), repoRoots), kSecretText},
      {"link outside every root", repo() / "elsewhere.md", scope(repo(), repoRoots), kOutsideText},
      {"link inside the repository", repo() / ".brivel" / "SYSTEM.md", scope(repo(), repoRoots),
       "repository notes"},
      {"link to the global context file", repo() / "shared.md", scope(repo(), repoRoots),
       "global context"},
      {"global context file", global() / "BRIVEL.md", scope(global(), repoRoots), "global context"},
      {"global system prompt", global() / "SYSTEM.md", scope(global(), repoRoots),
       "global system prompt"},
      {"global prompt template", global() / "prompts" / "ship.md", scope(global(), repoRoots),
       "Ship it"},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    EXPECT_EQ(outcomeOf(readResourceFile(testCase.path.string(), testCase.scope)),
              testCase.expected);
  }
}

// The old loader looked at the name and then opened it again: a confined command exchanging two
// names in between got an SSH key read as context. Whatever the name leads to after the open,
// the file opened is the one judged and the one read.
TEST_F(ResourceFilesTest, ASwapAfterTheOpenJudgesAndReadsTheFileOpened) {
  const auto context = repo() / "BRIVEL.md";
  const auto other = repo() / "other.md";
  const struct {
    const char* name;
    bool opensTheLink;
    std::string expected;
  } cases[] = {
      {"plain file swapped for a link to a key", false, "plain context"},
      {"link to a key swapped for a plain file", true, kSecretText},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    fs::remove(context);
    fs::remove(other);
    writeText(testCase.opensTheLink ? other : context, "plain context");
    link(home() / ".ssh" / "id_ed25519", testCase.opensTheLink ? context : other);

    const platform::FileDescriptor file(::open(context.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_TRUE(file.isOpen());
    ASSERT_EQ(::renameat2(AT_FDCWD, context.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE), 0);
    EXPECT_EQ(outcomeOf(readOpenedResourceFile(file.get(), context.string(),
                                               scope(repo(), {repo(), global()}))),
              testCase.expected);
  }
}

// Every loader of files that reach the model keeps secrets out and still reads the global
// directory's own resources.
TEST_F(ResourceFilesTest, EveryLoaderKeepsSecretsOutAndReadsTheGlobalResources) {
  link(global() / "credentials.json", repo() / "BRIVEL.md");
  link(home() / ".ssh" / "id_ed25519", repo() / ".brivel" / "APPEND_SYSTEM.md");
  link(home() / ".ssh" / "id_ed25519", repo() / ".agents" / "skills" / "key" / "SKILL.md");
  link(global() / ".sessions" / "w" / "session.jsonl", repo() / ".brivel" / "prompts" / "h.md");

  const auto resources = loadResources({repo(), global(), std::nullopt});
  const auto skills = loadSkillsWithDiagnostics(repo().string(), global());
  const auto templates = loadPromptTemplatesWithDiagnostics(repo().string(), global());

  ASSERT_FALSE(resources.contextFiles.empty());
  EXPECT_EQ(resources.contextFiles.front().content, "global context");
  EXPECT_EQ(resources.systemPrompt, "global system prompt");
  EXPECT_TRUE(resources.appendSystemPrompt.empty());
  ASSERT_EQ(skills.skills.size(), 1U);
  EXPECT_EQ(skills.skills[0].name, "tidy");
  ASSERT_EQ(templates.promptTemplates.size(), 1U);
  EXPECT_EQ(templates.promptTemplates[0].name, "ship");

  std::vector<std::string> ignored;
  for (const auto* diagnostics :
       {&resources.diagnostics, &skills.diagnostics, &templates.diagnostics}) {
    for (const auto& diagnostic : *diagnostics) {
      if (diagnostic.message == kSecretText) ignored.push_back(diagnostic.path.value_or(""));
    }
  }
  std::sort(ignored.begin(), ignored.end());
  std::vector<std::string> expected{
      (repo() / ".agents" / "skills" / "key" / "SKILL.md").string(),
      (repo() / ".brivel" / "APPEND_SYSTEM.md").string(),
      (repo() / ".brivel" / "prompts" / "h.md").string(),
      (repo() / "BRIVEL.md").string(),
  };
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ignored, expected);
}

// The global directory is the user's own: skills, templates and prompt files kept in a dotfiles
// folder and linked in used to be dropped as links leading outside. They are followed anywhere
// but into a secret location; links in the workspace stay bounded by its repository.
TEST_F(ResourceFilesTest, GlobalDirectoryLinksLeadAnywhereButIntoSecrets) {
  const auto dotfiles = home() / "dotfiles";
  fs::remove_all(global() / "skills");
  writeText(dotfiles / "skills" / "lint" / "SKILL.md", "---\ndescription: Lint\n---\nLint.");
  writeText(dotfiles / "skills" / "tidy" / "SKILL.md", "---\ndescription: Tidy\n---\nTidy.");
  link(home() / ".ssh" / "id_ed25519", dotfiles / "skills" / "key" / "SKILL.md");
  fs::create_directory_symlink(dotfiles / "skills", global() / "skills");
  writeText(dotfiles / "review.md", "Review it");
  link(dotfiles / "review.md", global() / "prompts" / "review.md");
  fs::remove(global() / "SYSTEM.md");
  writeText(dotfiles / "SYSTEM.md", "dotfiles system prompt");
  link(dotfiles / "SYSTEM.md", global() / "SYSTEM.md");
  fs::remove(global() / "BRIVEL.md");
  writeText(dotfiles / "AGENTS.md", "dotfiles context");
  link(dotfiles / "AGENTS.md", global() / "Agents.md");
  link(dotfiles / "review.md", repo() / ".brivel" / "prompts" / "mine.md");

  const auto resources = loadResources({repo(), global(), std::nullopt});
  const auto skills = loadSkillsWithDiagnostics(repo().string(), global());
  const auto templates = loadPromptTemplatesWithDiagnostics(repo().string(), global());

  EXPECT_EQ(resources.systemPrompt, "dotfiles system prompt");
  ASSERT_FALSE(resources.contextFiles.empty());
  EXPECT_EQ(resources.contextFiles.front().content, "dotfiles context");
  std::vector<std::string> names;
  for (const auto& skill : skills.skills) names.push_back(skill.name);
  EXPECT_EQ(names, (std::vector<std::string>{"lint", "tidy"}));
  names.clear();
  for (const auto& promptTemplate : templates.promptTemplates) names.push_back(promptTemplate.name);
  EXPECT_EQ(names, (std::vector<std::string>{"review", "ship"}));
  const std::vector<ResourceDiagnostic> skillDiagnostics{
      {ResourceDiagnosticSeverity::warning, "skills",
       (global() / "skills" / "key" / "SKILL.md").string(), kSecretText}};
  EXPECT_EQ(skills.diagnostics, skillDiagnostics);
  const std::vector<ResourceDiagnostic> templateDiagnostics{
      {ResourceDiagnosticSeverity::warning, "promptTemplates",
       (repo() / ".brivel" / "prompts" / "mine.md").string(), kOutsideText}};
  EXPECT_EQ(templates.diagnostics, templateDiagnostics);
}

// The system-prompt option is the host's own choice: a link it names used to be ignored when it
// led outside the repository of the process's current directory.
TEST_F(ResourceFilesTest, TheHostsSystemPromptFileIsReadThroughAnyLinkButIntoSecrets) {
  writeText(outside() / "prompt.md", "host prompt");
  link(outside() / "prompt.md", repo() / "prompt.md");
  link(home() / ".ssh" / "id_ed25519", repo() / "key.md");
  link(global() / "credentials.json", repo() / "token.md");
  link("/dev/zero", repo() / "zero.md");
  const auto warning = [](const fs::path& path, const std::string& message) {
    return std::vector<ResourceDiagnostic>{
        {ResourceDiagnosticSeverity::warning, "systemPrompt", path.string(), message}};
  };
  const struct {
    const char* name;
    fs::path path;
    PromptFileLookup expected;
  } cases[] = {
      {"link outside every repository", repo() / "prompt.md", {"host prompt", {}}},
      {"link to an SSH key",
       repo() / "key.md",
       {std::nullopt, warning(repo() / "key.md", kSecretText)}},
      {"link to the app's credentials",
       repo() / "token.md",
       {std::nullopt, warning(repo() / "token.md", kSecretText)}},
      {"link to a device",
       repo() / "zero.md",
       {std::nullopt,
        {{ResourceDiagnosticSeverity::error, "systemPrompt", (repo() / "zero.md").string(),
          "Failed to read system prompt file: Not a regular file"}}}},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    EXPECT_EQ(resolveTextOrFileWithDiagnostics(testCase.path.string()), testCase.expected);
  }
  const auto resources = loadResources({repo(), global(), (repo() / "prompt.md").string()});
  EXPECT_EQ(resources.systemPrompt, "host prompt");
}

// A home's "Agents.md" kept in a dotfiles folder used to be ignored as a link leading outside
// the workspace's repository. The folders above the repository are the user's (or the
// system's): links there lead anywhere but into secrets; links inside the repository stay
// bounded by it.
TEST_F(ResourceFilesTest, ContextFilesAboveTheRepositoryFollowLinksAnywhereButIntoSecrets) {
  if (!hasGit()) GTEST_SKIP() << "git is not installed";
  const auto project = home() / "proj";
  const auto cwd = project / "sub";
  initRepository(project);
  fs::create_directories(cwd);
  writeText(home() / "dotfiles" / "AGENTS.md", "home context");
  link(home() / "dotfiles" / "AGENTS.md", home() / "Agents.md");
  writeText(outside() / "notes.md", "outside");
  link(outside() / "notes.md", project / "BRIVEL.md");
  link(home() / ".ssh" / "id_ed25519", home().parent_path() / "BRIVEL.md");

  const auto resources = loadResources({cwd, global(), std::nullopt});
  std::vector<std::string> contents;
  for (const auto& file : resources.contextFiles) contents.push_back(file.content);
  EXPECT_EQ(contents, (std::vector<std::string>{"global context", "home context"}));
  const std::vector<ResourceDiagnostic> expected{
      {ResourceDiagnosticSeverity::warning, "context", (project / "BRIVEL.md").string(),
       kOutsideText},
      {ResourceDiagnosticSeverity::warning, "context",
       (home().parent_path() / "BRIVEL.md").string(), kSecretText},
  };
  EXPECT_EQ(resources.diagnostics, expected);
}

// A workspace reached through a link ("~/code" leading to "/data/proj", workspace "~/code/sub")
// saw its home folder beside the repository rather than above it and ignored the home's
// "Agents.md" kept in a dotfiles folder. The levels above the repository follow links anywhere
// but into secrets however the workspace is spelled; the workspace's own links stay bounded.
TEST_F(ResourceFilesTest, ContextFilesAboveTheRepositoryWhicheverWayTheWorkspaceIsSpelled) {
  if (!hasGit()) GTEST_SKIP() << "git is not installed";
  const auto base = home().parent_path();
  writeText(home() / "dotfiles" / "AGENTS.md", "home context");
  link(home() / "dotfiles" / "AGENTS.md", home() / "Agents.md");
  link(home() / ".ssh" / "id_ed25519", base / "BRIVEL.md");
  writeText(outside() / "notes.md", "outside");
  // Each project as a real folder under the home and one elsewhere, reached through links.
  const auto project = [&](const fs::path& top, bool isRepository) {
    fs::create_directories(top / "sub");
    if (isRepository) initRepository(top);
    link(outside() / "notes.md", top / "sub" / "BRIVEL.md");
  };
  project(home() / "plain-repo", true);
  project(home() / "plain-bare", false);
  project(base / "data" / "repo", true);
  project(base / "data" / "bare", false);
  fs::create_directory_symlink(base / "data" / "repo", home() / "code-repo");
  fs::create_directory_symlink(base / "data" / "bare", home() / "code-bare");
  fs::create_directory_symlink(base / "data" / "repo" / "sub", home() / "ws-repo");
  fs::create_directory_symlink(base / "data" / "bare" / "sub", home() / "ws-bare");

  const struct {
    const char* name;
    fs::path cwd;
  } cases[] = {
      {"plain, in a repository", home() / "plain-repo" / "sub"},
      {"plain, without a repository", home() / "plain-bare" / "sub"},
      {"through a linked folder above, in a repository", home() / "code-repo" / "sub"},
      {"through a linked folder above, without a repository", home() / "code-bare" / "sub"},
      {"itself a link, in a repository", home() / "ws-repo"},
      {"itself a link, without a repository", home() / "ws-bare"},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    const auto resources = loadResources({testCase.cwd, global(), std::nullopt});
    std::vector<std::string> contents;
    for (const auto& file : resources.contextFiles) contents.push_back(file.content);
    EXPECT_EQ(contents, (std::vector<std::string>{"global context", "home context"}));
    const std::vector<ResourceDiagnostic> expected{
        {ResourceDiagnosticSeverity::warning, "context", (testCase.cwd / "BRIVEL.md").string(),
         kOutsideText},
        {ResourceDiagnosticSeverity::warning, "context", (base / "BRIVEL.md").string(),
         kSecretText},
    };
    EXPECT_EQ(resources.diagnostics, expected);
  }
}

// A workspace spelled with ".." right after a link ("~/code/../code/sub", "~/code" leading to
// the repository) was judged by the folder the system finds under that spelling, which is
// another or none, while the walk went up "~/code/sub": the workspace's own link into its
// repository was refused and the repository top's link out of it was read.
TEST_F(ResourceFilesTest, ContextFileLinksAreJudgedByTheWorkspaceWhateverDotsItsPathHolds) {
  if (!hasGit()) GTEST_SKIP() << "git is not installed";
  const auto base = home().parent_path();
  const auto repository = base / "data" / "repo";
  initRepository(repository);
  writeText(repository / "docs" / "sub-notes.md", "workspace context");
  link(repository / "docs" / "sub-notes.md", repository / "sub" / "BRIVEL.md");
  writeText(outside() / "notes.md", "outside");
  link(outside() / "notes.md", repository / "BRIVEL.md");
  writeText(home() / "dotfiles" / "AGENTS.md", "home context");
  link(home() / "dotfiles" / "AGENTS.md", home() / "Agents.md");
  fs::create_directory_symlink(repository, home() / "code");

  const auto code = home() / "code";
  const struct {
    const char* name;
    fs::path cwd;
  } cases[] = {
      {"plain", code / "sub"},
      {"\"..\" right after the link", code / ".." / "code" / "sub"},
      {"\"..\" inside the repository", code / "sub" / ".." / "sub"},
      {"\"..\" before the link", home() / "dotfiles" / ".." / "code" / "sub"},
      {"\".\" and a trailing slash", code / "." / "sub" / ""},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    const auto lookup = loadContextFilesWithDiagnostics(testCase.cwd, global());
    std::vector<std::string> contents;
    for (const auto& file : lookup.files) contents.push_back(file.content);
    EXPECT_EQ(contents,
              (std::vector<std::string>{"global context", "home context", "workspace context"}));
    const std::vector<ResourceDiagnostic> expected{
        {ResourceDiagnosticSeverity::warning, "context", (code / "BRIVEL.md").string(),
         kOutsideText},
    };
    EXPECT_EQ(lookup.diagnostics, expected);
  }
}

// With the home folder as the workspace, its ".brivel" is read once as the workspace's and
// once as the global directory: a global resource linked outside home was loaded and also
// reported ignored by the first reading.
TEST_F(ResourceFilesTest, AHomeWorkspaceReadsTheGlobalLinksWithoutCallingThemIgnored) {
  writeText(outside() / "deploy" / "SKILL.md", "---\ndescription: Deploy\n---\nDeploy.");
  fs::create_directory_symlink(outside() / "deploy", global() / "skills" / "deploy");
  writeText(outside() / "review.md", "Review it");
  link(outside() / "review.md", global() / "prompts" / "review.md");
  fs::remove(global() / "SYSTEM.md");
  writeText(outside() / "SYSTEM.md", "linked system prompt");
  link(outside() / "SYSTEM.md", global() / "SYSTEM.md");

  const auto skills = loadSkillsWithDiagnostics(home().string(), global());
  const auto templates = loadPromptTemplatesWithDiagnostics(home().string(), global());
  const auto resources = loadResources({home(), global(), std::nullopt});

  EXPECT_EQ(namesOf(skills.skills), (std::vector<std::string>{"deploy", "tidy"}));
  EXPECT_EQ(skills.diagnostics, std::vector<ResourceDiagnostic>{});
  EXPECT_EQ(namesOf(templates.promptTemplates), (std::vector<std::string>{"review", "ship"}));
  EXPECT_EQ(templates.diagnostics, std::vector<ResourceDiagnostic>{});
  EXPECT_EQ(resources.systemPrompt, "linked system prompt");
  EXPECT_EQ(resources.diagnostics, std::vector<ResourceDiagnostic>{});
}

// The one-directory loaders used to keep links inside the directory itself, refusing a skill
// or template linked from a sibling folder of the same repository.
TEST_F(ResourceFilesTest, OneDirectoryLoadersFollowLinksAsTheFullLoadersDo) {
  if (!hasGit()) GTEST_SKIP() << "git is not installed";
  initRepository(repo());
  const auto skills = repo() / ".agents" / "skills";
  const auto prompts = repo() / ".brivel" / "prompts";
  writeText(repo() / "docs" / "shared" / "SKILL.md", "---\ndescription: Shared\n---\nShared.");
  writeText(outside() / "away" / "SKILL.md", "---\ndescription: Away\n---\nAway.");
  fs::create_directories(skills);
  fs::create_directory_symlink(repo() / "docs" / "shared", skills / "shared");
  fs::create_directory_symlink(outside() / "away", skills / "away");
  writeText(repo() / "docs" / "sibling.md", "Sibling");
  writeText(outside() / "away.md", "Away");
  link(repo() / "docs" / "sibling.md", prompts / "sibling.md");
  link(outside() / "away.md", prompts / "away.md");
  link(global() / "prompts" / "ship.md", prompts / "ship.md");

  const auto loadedSkills = loadSkillsFromDirWithDiagnostics(skills.string());
  EXPECT_EQ(namesOf(loadedSkills.skills), (std::vector<std::string>{"shared"}));
  const std::vector<ResourceDiagnostic> skillDiagnostics{
      {ResourceDiagnosticSeverity::warning, "skills", (skills / "away" / "SKILL.md").string(),
       kOutsideText}};
  EXPECT_EQ(loadedSkills.diagnostics, skillDiagnostics);

  const auto templates = loadTemplatesFromDirWithDiagnostics(prompts.string());
  EXPECT_EQ(namesOf(templates.promptTemplates), (std::vector<std::string>{"ship", "sibling"}));
  const std::vector<ResourceDiagnostic> templateDiagnostics{
      {ResourceDiagnosticSeverity::warning, "promptTemplates", (prompts / "away.md").string(),
       kOutsideText}};
  EXPECT_EQ(templates.diagnostics, templateDiagnostics);
}

}  // namespace
}  // namespace brivel::agent
