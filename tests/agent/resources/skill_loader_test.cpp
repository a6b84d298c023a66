/*
 * Builds real skill directories below a temporary root, runs the loader on them and compares the
 * skills and diagnostics it returns. writeSkill lays down a well-formed SKILL.md, so a case goes
 * wrong through its directory name, its description, a file written by hand or a link, and
 * pathsByName turns a result into a map where order does not matter. Some tests load a single
 * skills directory, while others start from a working directory and check which levels above it
 * are searched and which copy of a name wins. Cases that need git or a certain user id are left
 * out where the machine cannot provide them.
 */
#include "agent/resources/skill_loader.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "agent/config/config_test_support.hpp"
#include "agent/resources/git_repository_test_support.hpp"

namespace brivel::agent {
namespace {

using test::hasGit;
using test::initRepository;
using test::TempRoot;
using test::writeText;

// The front matter names every skill "ignored", so a test that finds the directory name in a
// result also shows that the loader takes the name from the directory. The default description
// comes out as "Does things".
void writeSkill(const std::filesystem::path& skillsDir, const std::string& name,
                const std::string& description = "Does " + std::string("things")) {
  writeText(skillsDir / name / "SKILL.md",
            "---\nname: ignored\ndescription: " + description + "\n---\nBody of " + name + "\n");
}

// A later skill overwrites an earlier one of the same name, so the size of the map counts distinct
// names and does not reveal duplicates in the result.
std::map<std::string, std::string> pathsByName(const std::vector<Skill>& skills) {
  std::map<std::string, std::string> paths;
  for (const auto& skill : skills) paths[skill.name] = skill.path;
  return paths;
}

TEST(SkillLoader, ValidatesEachSkillFile) {
  TempRoot root;
  const auto dir = root.path() / "skills";
  writeSkill(dir, "good-one");
  // The two lengths mark the limit: 64 characters load, 65 give an invalid name.
  writeSkill(dir, std::string(64, 'a'));
  writeSkill(dir, std::string(65, 'a'));
  // Each name breaks one rule: a capital letter, an underscore, a leading hyphen, a trailing
  // hyphen and a doubled hyphen.
  for (const auto* name : {"Upper", "under_score", "-lead", "trail-", "two--hyphens"}) {
    writeSkill(dir, name);
  }
  // A description of nothing but blanks counts as missing, the same as having no front matter at
  // all.
  writeSkill(dir, "empty-description", "  ");
  writeText(dir / "no-front-matter" / "SKILL.md", "just text");
  // Unquoted true is a YAML boolean and not a string, so it is reported as a missing description.
  writeText(dir / "bool-description" / "SKILL.md", "---\ndescription: true\n---\n");
  // TRUE in capitals switches the flag on, while "yes" in the next file leaves it unset. Neither
  // spelling stops the skill from loading or adds a diagnostic.
  writeText(dir / "flags" / "SKILL.md",
            "---\ndescription: d\ndisable-model-invocation: TRUE\n---\nbody");
  writeText(dir / "flag-text" / "SKILL.md",
            "---\ndescription: d\ndisable-model-invocation: yes\n---\nbody");
  // The byte 0xff cannot occur in UTF-8.
  writeText(dir / "bad-utf8" / "SKILL.md", "---\ndescription: \xff\n---\n");
  // A directory stands where the file should be, so the entry exists but reading it fails. This
  // holds for root too, whom permission bits would not stop.
  std::filesystem::create_directories(dir / "unreadable" / "SKILL.md");
  // This and the next two entries must leave neither a skill nor a diagnostic: a directory
  // starting with a dot, a SKILL.md lying directly in the skills directory, and a directory
  // without a SKILL.md.
  writeSkill(dir, ".hidden");
  writeText(dir / "SKILL.md", "---\ndescription: d\n---\n");
  std::filesystem::create_directories(dir / "no-file");

  const auto result = loadSkillsFromDirWithDiagnostics(dir.string());
  std::vector<std::string> names;
  for (const auto& skill : result.skills) names.push_back(skill.name);
  // Skills come back sorted by name. "flag-text" precedes "flags" because a hyphen sorts before
  // the letter s, and the indexes used below depend on this order.
  EXPECT_EQ(names,
            (std::vector<std::string>{std::string(64, 'a'), "flag-text", "flags", "good-one"}));
  EXPECT_EQ(result.skills[1].disableModelInvocation, std::nullopt);
  EXPECT_EQ(result.skills[2].disableModelInvocation, true);
  EXPECT_EQ(result.skills[3].body, "Body of good-one\n");
  EXPECT_EQ(result.skills[3].description, "Does things");
  EXPECT_EQ(result.skills[3].path, dir.string() + "/good-one/SKILL.md");

  // Each message is cut after its first ": ", which drops the skill name or the system's error
  // text; messages without one are kept whole. The three missing descriptions in a row come from
  // bool-description, empty-description and no-front-matter.
  std::vector<std::string> messages;
  for (const auto& diagnostic : result.diagnostics) {
    EXPECT_EQ(diagnostic.source, "skills");
    const auto colon = diagnostic.message.find(": ");
    messages.push_back(colon == std::string::npos ? diagnostic.message
                                                  : diagnostic.message.substr(0, colon + 1));
  }
  // Sorted entry order: "-lead", then the 65 a's, "Upper", "bad-utf8", ...
  EXPECT_EQ(messages,
            (std::vector<std::string>{
                "Skill name is invalid:", "Skill name is invalid:", "Skill name is invalid:",
                "Skill file is not valid UTF-8", "Skill is missing a description",
                "Skill is missing a description", "Skill is missing a description",
                "Skill name is invalid:", "Skill name is invalid:", "Skill name is invalid:",
                "Failed to read skill file:"}));
  EXPECT_EQ(result.diagnostics[0].message, "Skill name is invalid: -lead");
  EXPECT_EQ(result.diagnostics[0].severity, ResourceDiagnosticSeverity::warning);
  EXPECT_EQ(result.diagnostics.back().severity, ResourceDiagnosticSeverity::error);
  EXPECT_EQ(result.diagnostics.back().path, dir.string() + "/unreadable/SKILL.md");

  // A path that exists but is no directory gives exactly one diagnostic, whereas a missing
  // directory equals an empty result. The search with rfind from position 0 tests for a prefix,
  // since the system's error text follows it.
  writeText(root.path() / "file-not-dir", "x");
  const auto notListable =
      loadSkillsFromDirWithDiagnostics((root.path() / "file-not-dir").string());
  ASSERT_EQ(notListable.diagnostics.size(), 1U);
  EXPECT_EQ(notListable.diagnostics[0].message.rfind("Failed to list skill directory: ", 0), 0U);
  EXPECT_EQ(loadSkillsFromDirWithDiagnostics((root.path() / "missing").string()),
            SkillLoadResult{});
}

TEST(SkillLoader, LevelsUpToTheRepositoryTopThenGlobal) {
  if (!hasGit()) GTEST_SKIP() << "git is not installed";
  TempRoot root;
  const auto above = root.path();
  const auto repo = above / "repo";
  const auto cwd = repo / "a" / "b";
  std::filesystem::create_directories(cwd);
  initRepository(repo);
  const auto global = above / "home" / ".brivel";

  writeSkill(above / ".agents" / "skills", "above");  // above the repository: never seen
  // "deploy" is written at four places: the repository top, both skills folders of the working
  // directory, and the global directory. The copy under .brivel in the working directory must win,
  // so the nearest level goes first and .brivel beats .agents within a level.
  writeSkill(repo / ".agents" / "skills", "deploy");
  writeSkill(repo / ".agents" / "skills", "root-only");
  writeSkill(cwd / ".agents" / "skills", "deploy");
  writeSkill(cwd / ".brivel" / "skills", "deploy");
  writeSkill(repo / "a" / ".brivel" / "skills", "middle");
  writeSkill(global / "skills", "deploy");
  writeSkill(global / "skills", "global-only");
  // The only source of a diagnostic in this test, which shows that the shadowed copies of "deploy"
  // are dropped silently.
  writeSkill(global / "skills", "Bad");

  // Reach the working directory through a symbolic link and with a ".." component.
  std::filesystem::create_directory_symlink(repo, above / "link");
  // Joining the path does not touch the disk, but the system can only resolve "x/.." once x
  // exists, so that directory has to be made before the loader runs.
  const auto viaLink = (above / "link" / "a" / "x" / ".." / "b").string();
  std::filesystem::create_directories(repo / "a" / "x");

  const auto result = loadSkillsWithDiagnostics(viaLink, global);
  const auto paths = pathsByName(result.skills);
  // The four names are deploy, middle, root-only and global-only.
  EXPECT_EQ(paths.size(), 4U);
  EXPECT_EQ(paths.count("above"), 0U);
  EXPECT_NE(paths.at("deploy").find("/a/b/.brivel/skills/deploy/SKILL.md"), std::string::npos);
  EXPECT_TRUE(paths.count("middle") && paths.count("root-only") && paths.count("global-only"));
  ASSERT_EQ(result.diagnostics.size(), 1U);
  EXPECT_EQ(result.diagnostics[0].message, "Skill name is invalid: Bad");

  // Passing no global directory switches that level off, even though its files are still on disk.
  EXPECT_TRUE(pathsByName(loadSkills(cwd.string(), std::nullopt)).count("global-only") == 0);
}

TEST(SkillLoader, OutsideARepositoryOnlyTheWorkingDirectory) {
  TempRoot root;
  const auto cwd = root.path() / "work";
  writeSkill(root.path() / ".agents" / "skills", "parent-skill");
  writeSkill(cwd / ".agents" / "skills", "own");
  // With no repository around it, the working directory counts as its own top, so the search ends
  // there and never reaches parent-skill one level up.
  EXPECT_EQ(resolveGitRoot(cwd.string()), cwd.string());
  // With a trailing slash the last path component is empty, and parent_path() then gives the same
  // directory instead of the one above. Both spellings must lead to the same single skill.
  const auto withSlash = cwd.string() + "/";
  for (const auto& written : {cwd.string(), withSlash}) {
    SCOPED_TRACE(written);
    const auto paths = pathsByName(loadSkills(written, std::nullopt));
    EXPECT_EQ(paths.size(), 1U);
    EXPECT_EQ(paths.count("own"), 1U);
  }
}

// A SKILL.md link that leads nowhere names no skill; one that may not be looked at is
// reported, where it used to be passed over as absent.
TEST(SkillLoader, LinksLeadingNowhereAreSkippedAndHiddenFilesReported) {
  TempRoot root;
  const auto dir = root.path() / "skills";
  std::filesystem::create_directories(dir / "gone");
  std::filesystem::create_directories(dir / "loop");
  // The target is never created, so the link exists while the file behind it does not.
  std::filesystem::create_symlink(dir / "gone" / "nowhere.md", dir / "gone" / "SKILL.md");
  // A relative target is resolved from the link's own directory, so this link points at itself and
  // following it fails with a loop error.
  std::filesystem::create_symlink("SKILL.md", dir / "loop" / "SKILL.md");
  // Comparing with an empty result checks that there are no diagnostics either.
  EXPECT_EQ(loadSkillsFromDirWithDiagnostics(dir.string()), SkillLoadResult{});

  // Permissions do not hold back the superuser.
  if (::geteuid() == 0) return;
  writeSkill(dir, "hidden");
  // Mode 0444 still lets the directory be listed, but without the search bit nothing inside it can
  // be examined. The mode is put back straight after loading, because deleting the contents needs
  // write and search permission.
  ASSERT_EQ(::chmod((dir / "hidden").c_str(), 0444), 0);
  const auto result = loadSkillsFromDirWithDiagnostics(dir.string());
  ::chmod((dir / "hidden").c_str(), 0755);
  EXPECT_TRUE(result.skills.empty());
  // The two links from above are still in place, so a single diagnostic shows that they stay
  // silent here as well.
  ASSERT_EQ(result.diagnostics.size(), 1U);
  EXPECT_EQ(result.diagnostics[0].path, (dir / "hidden" / "SKILL.md").string());
  EXPECT_EQ(result.diagnostics[0].message, "Failed to read skill file: Permission denied");
}

TEST(SkillLoader, FilesOfAnotherOwnerAreIgnored) {
  if (::geteuid() != 0) GTEST_SKIP() << "changing a file's owner needs root";
  TempRoot root;
  const auto dir = root.path() / "skills";
  writeSkill(dir, "planted");
  writeSkill(dir, "mine");
  const auto planted = dir / "planted" / "SKILL.md";
  // Only the file changes hands, not its directory. The test runs as root, so "mine" belongs to
  // the current user and still loads.
  ASSERT_EQ(::chown(planted.c_str(), 65534, 65534), 0);
  const auto result = loadSkillsFromDirWithDiagnostics(dir.string());
  ASSERT_EQ(result.skills.size(), 1U);
  EXPECT_EQ(result.skills[0].name, "mine");
  ASSERT_EQ(result.diagnostics.size(), 1U);
  // Comparing the whole struct pins severity, source and path along with the message.
  EXPECT_EQ(result.diagnostics[0],
            (ResourceDiagnostic{ResourceDiagnosticSeverity::warning, "skills", planted.string(),
                                "Ignored: owned by user id 65534, not by the current user or "
                                "root"}));
}

// A SKILL.md linked to /dev/zero used to be read until memory ran out, a FIFO hung the loader,
// a link could carry any file of the user's into the model's context, and the owner check
// looked only at the file a link leads to.
TEST(SkillLoader, LinksAreFollowedOnlyInsideTheRepositoryOrGlobalDirectory) {
  if (!hasGit()) GTEST_SKIP() << "git is not installed";
  TempRoot root;
  const auto repo = root.path() / "repo";
  const auto skills = repo / ".agents" / "skills";
  const auto global = root.path() / "global";
  const auto outside = root.path() / "outside";
  std::filesystem::create_directories(skills);
  initRepository(repo);
  // The docs directory is not searched for skills, so "kept" can only turn up through the link
  // made below.
  writeSkill(repo / "docs", "kept");
  writeSkill(outside, "secret");
  // Hidden from the listing, inside the global skills: the rest of the global directory holds
  // the app's credentials and sessions, which no link may reach.
  writeSkill(global / "skills" / ".shared", "global-kept");
  // Takes the target first and the place of the link second, and makes the skill's directory,
  // since a link cannot be created in a missing one.
  const auto link = [](const std::filesystem::path& target, const std::filesystem::path& at) {
    std::filesystem::create_directories(at.parent_path());
    std::filesystem::create_symlink(target, at);
  };
  link(repo / "docs" / "kept" / "SKILL.md", skills / "kept" / "SKILL.md");
  link(outside / "secret" / "SKILL.md", skills / "secret" / "SKILL.md");
  // The device lies outside both permitted directories and is refused for its location, so the
  // expected message is the one about links and not "Not a regular file".
  link("/dev/zero", skills / "zero" / "SKILL.md");
  // Here the skill's directory is the link and the SKILL.md inside it is an ordinary file, so
  // looking at the last path component alone would not notice that it lies outside.
  std::filesystem::create_directory_symlink(outside / "secret", skills / "linked-dir");
  std::filesystem::create_directories(skills / "fifo");
  // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here.
  // The loader has to report it without waiting.
  ASSERT_EQ(::mkfifo((skills / "fifo" / "SKILL.md").c_str(), 0600), 0);
  link(global / "skills" / ".shared" / "global-kept" / "SKILL.md",
       global / "skills" / "global-kept" / "SKILL.md");
  const bool isRoot = ::geteuid() == 0;
  if (isRoot) {
    // A link planted by another user, to a file of the current one.
    link(repo / "docs" / "kept" / "SKILL.md", skills / "planted" / "SKILL.md");
    // lchown changes the owner of the link itself, where chown would follow it to the file. The
    // target is the same one that "kept" loads, so only the link's owner can be the reason for
    // ignoring it.
    ASSERT_EQ(::lchown((skills / "planted" / "SKILL.md").c_str(), 65534, 65534), 0);
  }

  const auto result = loadSkillsWithDiagnostics(repo.string(), global);
  const auto paths = pathsByName(result.skills);
  EXPECT_EQ(paths.size(), 2U);
  EXPECT_TRUE(paths.count("kept") && paths.count("global-kept"));

  const std::string outsideText =
      "Ignored: a symbolic link to a file outside the workspace's repository and the global "
      "directory";
  std::map<std::string, std::pair<ResourceDiagnosticSeverity, std::string>> expected = {
      {"secret", {ResourceDiagnosticSeverity::warning, outsideText}},
      {"zero", {ResourceDiagnosticSeverity::warning, outsideText}},
      {"linked-dir", {ResourceDiagnosticSeverity::warning, outsideText}},
      {"fifo",
       {ResourceDiagnosticSeverity::error, "Failed to read skill file: Not a regular file"}},
  };
  if (isRoot) {
    expected["planted"] = {ResourceDiagnosticSeverity::warning,
                           "Ignored: owned by user id 65534, not by the current user or root"};
  }
  // Keyed by the directory that holds the SKILL.md, so the order of diagnostics does not matter.
  // Two diagnostics for one skill would collapse into the last one.
  std::map<std::string, std::pair<ResourceDiagnosticSeverity, std::string>> found;
  for (const auto& diagnostic : result.diagnostics) {
    const auto skill =
        std::filesystem::path(diagnostic.path.value_or("")).parent_path().filename().string();
    found[skill] = {diagnostic.severity, diagnostic.message};
  }
  EXPECT_EQ(found, expected);
}

}  // namespace
}  // namespace brivel::agent
