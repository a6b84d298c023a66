/*
 * Writes prompt files into a temporary root, loads them, and checks both lists that come back: the
 * templates and the diagnostics. A file that cannot be used costs only its own entry, so the
 * usable files beside it still load. The tests go from a single directory, through links and
 * special files, to the project and global directories merged.
 */
#include "agent/resources/prompt_template_loader.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "agent/config/config_test_support.hpp"

namespace brivel::agent {
namespace {

using test::TempRoot;
using test::writeText;

TEST(PromptTemplateLoader, OneDirectory) {
  TempRoot root;
  const auto dir = root.path() / "prompts";
  // The extension matches in either case, and without frontmatter the first line serves as the
  // description, its placeholder left unfilled.
  writeText(dir / "Deploy.MD", "Ship it to $1\nsecond line");
  writeText(dir / ".wip.md", "---\ndescription: Work in progress\n---\nbody");
  // Quotes are part of the value, so this description is not blank and is kept with them.
  writeText(dir / "v1.2.md", "---\ndescription: \"  \"\n---\n");
  // A description that is present but blank gives none at all; the body's first line does not step
  // in.
  writeText(dir / "blank.md", "---\ndescription:  \t\n---\nFirst line");
  // The value true parses as a boolean, not text, so the description comes from the body: empty
  // lines are passed over and the line found is trimmed.
  writeText(dir / "flag.md", "---\ndescription: true\n---\n\n\n  Framed text  \nmore");
  // A line of spaces still counts as the first line, and trimming leaves nothing, so there is no
  // description.
  writeText(dir / "spaces.md", "   \nlater");
  writeText(dir / "sixty.md", std::string(60, 'x'));
  // The limit counts characters, not bytes: the two-byte last letter is the 61st character, so it
  // is cut and dots take its place.
  writeText(dir / "sixty-one.md", std::string(60, 'y') + "\u00e9");
  writeText(dir / ".md", "hidden name");
  writeText(dir / "notes.txt", "skip");
  writeText(dir / "README", "skip");
  // The directory's name ends in .md, yet it is neither loaded nor reported.
  writeText(dir / "old.md" / "inside.md", "skip");
  // The first byte announces a two-byte character, but the second is no continuation byte.
  writeText(dir / "bad.md", "\xc3\x28");

  const auto result = loadTemplatesFromDirWithDiagnostics(dir.string());
  std::vector<std::pair<std::string, std::optional<std::string>>> found;
  for (const auto& promptTemplate : result.promptTemplates) {
    found.emplace_back(promptTemplate.name, promptTemplate.description);
  }
  // The order follows the bytes of the file names, not the template names: "sixty-one.md" comes
  // before "sixty.md" because a hyphen sorts below a dot, and capitals come before small letters.
  const std::vector<std::pair<std::string, std::optional<std::string>>> expected = {
      {".md", "hidden name"},
      {".wip", "Work in progress"},
      {"Deploy", "Ship it to $1"},
      {"blank", std::nullopt},
      {"flag", "Framed text"},
      {"sixty-one", std::string(60, 'y') + "..."},
      {"sixty", std::string(60, 'x')},
      {"spaces", std::nullopt},
      {"v1.2", "\"  \""},
  };
  EXPECT_EQ(found, expected);
  EXPECT_EQ(result.promptTemplates[2].body, "Ship it to $1\nsecond line");
  EXPECT_EQ(result.promptTemplates[2].path, dir.string() + "/Deploy.MD");
  ASSERT_EQ(result.diagnostics.size(), 1U);
  EXPECT_EQ(result.diagnostics[0],
            (ResourceDiagnostic{ResourceDiagnosticSeverity::error, "promptTemplates",
                                dir.string() + "/bad.md", "Prompt template is not valid UTF-8"}));
}

TEST(PromptTemplateLoader, LinksOutOfTheDirectoryAndSpecialFilesAreNotRead) {
  TempRoot root;
  const auto dir = root.path() / "prompts";
  writeText(dir / "plain.md", "Plain");
  writeText(root.path() / "elsewhere" / "secret.md", "Secret");
  std::filesystem::create_symlink(dir / "plain.md", dir / "alias.md");
  std::filesystem::create_symlink(root.path() / "elsewhere" / "secret.md", dir / "secret.md");
  // Reading this device would never reach an end. As a link it is refused for where it leads,
  // before its file type matters.
  std::filesystem::create_symlink("/dev/zero", dir / "zero.md");
  // A plain blocking open of a pipe for reading waits for a writer, and none exists here, so the
  // load must finish without one.
  ASSERT_EQ(::mkfifo((dir / "fifo.md").c_str(), 0600), 0);

  const auto result = loadTemplatesFromDirWithDiagnostics(dir.string());
  std::vector<std::string> names;
  for (const auto& promptTemplate : result.promptTemplates) names.push_back(promptTemplate.name);
  EXPECT_EQ(names, (std::vector<std::string>{"alias", "plain"}));
  const auto outside = [&](const std::string& name) {
    return ResourceDiagnostic{ResourceDiagnosticSeverity::warning, "promptTemplates",
                              (dir / name).string(),
                              "Ignored: a symbolic link to a file outside the workspace's "
                              "repository and the global directory"};
  };
  const std::vector<ResourceDiagnostic> expected = {
      {ResourceDiagnosticSeverity::error, "promptTemplates", (dir / "fifo.md").string(),
       "Failed to read prompt template: Not a regular file"},
      outside("secret.md"),
      outside("zero.md"),
  };
  EXPECT_EQ(result.diagnostics, expected);
}

// A link that leads nowhere names no template; a file that may not be looked at is reported,
// where it used to be passed over as absent.
TEST(PromptTemplateLoader, LinksLeadingNowhereAreSkippedAndHiddenFilesReported) {
  TempRoot root;
  const auto dir = root.path() / "prompts";
  std::filesystem::create_directories(dir);
  std::filesystem::create_symlink(dir / "nowhere.md", dir / "gone.md");
  // The relative target is the link itself, so resolving it can never arrive at a file.
  std::filesystem::create_symlink("loop.md", dir / "loop.md");
  EXPECT_EQ(loadTemplatesFromDirWithDiagnostics(dir.string()), PromptTemplateLoadResult{});

  // Permissions do not hold back the superuser.
  if (::geteuid() == 0) return;
  const auto listable = root.path() / "listable";
  writeText(listable / "hidden.md", "Hidden");
  // Read permission without search permission lets the names be listed but not the files behind
  // them opened.
  ASSERT_EQ(::chmod(listable.c_str(), 0444), 0);
  // The load runs while the directory is locked; the mode is restored before the checks, since a
  // failed ASSERT leaves the test at once.
  const auto result = loadTemplatesFromDirWithDiagnostics(listable.string());
  ::chmod(listable.c_str(), 0755);
  EXPECT_TRUE(result.promptTemplates.empty());
  ASSERT_EQ(result.diagnostics.size(), 1U);
  EXPECT_EQ(result.diagnostics[0].path, (listable / "hidden.md").string());
  EXPECT_EQ(result.diagnostics[0].message, "Failed to read prompt template: Permission denied");
}

TEST(PromptTemplateLoader, ProjectShadowsGlobalAndDiagnosticsKeepOrder) {
  TempRoot root;
  const auto cwd = root.path() / "work";
  const auto global = root.path() / "global";
  writeText(cwd / ".brivel" / "prompts" / "review.md", "project review");
  writeText(cwd / ".brivel" / "prompts" / "broken.md", "\xff");
  writeText(global / "prompts" / "review.md", "global review");
  // Names are compared with case, so this template is not shadowed by the project's "review" and
  // both are kept.
  writeText(global / "prompts" / "Review.md", "other case");
  writeText(global / "prompts" / "broken.md", "\xfe");

  const auto result = loadPromptTemplatesWithDiagnostics(cwd.string(), global);
  ASSERT_EQ(result.promptTemplates.size(), 2U);
  // Templates of both directories are sorted together, and "Review" comes before "review".
  EXPECT_EQ(result.promptTemplates[0].body, "other case");
  EXPECT_EQ(result.promptTemplates[1].body, "project review");
  ASSERT_EQ(result.diagnostics.size(), 2U);
  // Diagnostics stay in reading order, project before global. The broken project file does not
  // hide the global one of the same name, so both are reported.
  EXPECT_EQ(result.diagnostics[0].path, (cwd / ".brivel" / "prompts" / "broken.md").string());
  EXPECT_EQ(result.diagnostics[1].path, (global / "prompts" / "broken.md").string());

  EXPECT_EQ(loadPromptTemplatesWithDiagnostics(cwd.string(), std::nullopt).promptTemplates.size(),
            1U);
  // A missing prompts directory is normal and gives no diagnostic.
  EXPECT_EQ(loadPromptTemplatesWithDiagnostics((root.path() / "none").string(), std::nullopt),
            PromptTemplateLoadResult{});

  // A regular file stands where the directory should be, which is reported, unlike a missing one.
  writeText(root.path() / "file" / ".brivel" / "prompts", "a file");
  const auto notListable =
      loadPromptTemplatesWithDiagnostics((root.path() / "file").string(), std::nullopt);
  ASSERT_EQ(notListable.diagnostics.size(), 1U);
  // A match at position 0 checks only the beginning of the message, leaving the system's reason
  // open.
  EXPECT_EQ(
      notListable.diagnostics[0].message.rfind("Failed to list prompt template directory: ", 0),
      0U);
}

}  // namespace
}  // namespace brivel::agent
