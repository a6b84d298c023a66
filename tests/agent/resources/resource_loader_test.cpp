#include "agent/resources/resource_loader.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <system_error>

#include "agent/config/config_test_support.hpp"
#include "agent/config/paths.hpp"
#include "agent/resources/context_file_discovery.hpp"
#include "agent/resources/git_repository_test_support.hpp"
#include "agent/resources/prompt_file_discovery.hpp"
#include "agent/resources/resource_files.hpp"
#include "agent/resources/turn_resource_resolver.hpp"
#include "support/folder_bound_thread.hpp"

namespace brivel::agent {
namespace {

using test::TempRoot;
using test::writeText;

TEST(ResourceLoader, ContextFilesFromGlobalThenRootDown) {
  TempRoot root;
  const auto global = root.path() / "global";
  const auto cwd = root.path() / "a" / "b";
  writeText(global / "brivel.md", "global");
  writeText(root.path() / "a" / "AGENTS.MD", "parent");
  writeText(cwd / "BRIVEL.md", "work");
  writeText(cwd / ".brivel" / "APPEND_SYSTEM.md", "more");

  const ResourceLoader loader({cwd / "x" / "..", global, std::nullopt});
  const auto files = loader.contextFiles();
  ASSERT_GE(files.size(), 3U);
  EXPECT_EQ(files.front(), (ContextFile{(global / "brivel.md").string(), "global"}));
  EXPECT_EQ(files[files.size() - 2],
            (ContextFile{(root.path() / "a" / "AGENTS.MD").string(), "parent"}));
  EXPECT_EQ(files.back(), (ContextFile{(cwd / "BRIVEL.md").string(), "work"}));
  EXPECT_EQ(loader.appendSystemPrompt(), std::vector<std::string>{"more"});
  EXPECT_FALSE(loader.systemPrompt());

  // A working directory inside the global directory lists the global file once.
  EXPECT_EQ(ResourceLoader({global, global, std::nullopt}).contextFiles().front().path,
            (global / "brivel.md").string());
}

TEST(ResourceLoader, DiagnosticTexts) {
  TempRoot root;
  const auto global = root.path() / "global";
  const auto cwd = root.path() / "work";
  writeText(cwd / "Agents.md", "\xff");
  std::filesystem::create_directories(cwd / ".brivel" / "APPEND_SYSTEM.md");
  writeText(root.path() / "bad-prompt.md", "\xfe");
  writeText(global, "a file where a directory should be");

  const auto snapshot = loadResources({cwd, global, (root.path() / "bad-prompt.md").string()});
  std::vector<std::pair<std::string, std::string>> found;
  for (const auto& diagnostic : snapshot.diagnostics) {
    EXPECT_EQ(diagnostic.severity, ResourceDiagnosticSeverity::error);
    const auto colon = diagnostic.message.find(": ");
    found.emplace_back(diagnostic.source, colon == std::string::npos
                                              ? diagnostic.message
                                              : diagnostic.message.substr(0, colon + 2));
  }
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"systemPrompt", "System prompt file is not valid UTF-8"},
      {"APPEND_SYSTEM.md", "Failed to read resource file: "},
      {"context", "Failed to list context directory: "},
      {"context", "Context file is not valid UTF-8"},
  };
  EXPECT_EQ(found, expected);
  EXPECT_TRUE(snapshot.contextFiles.empty() ||
              snapshot.contextFiles.front().path.find(cwd.string()) == std::string::npos);
}

// An "Agents.md" linked to a login file used to put the login into the system prompt, and a FIFO
// hung the loader. A link inside the repository (one name for two tools' files) still works.
TEST(ResourceLoader, LinksLeadingOutsideTheRepositoryAndSpecialFilesAreNotRead) {
  if (!std::filesystem::exists("/usr/bin/git")) GTEST_SKIP() << "git is not installed";
  TempRoot root;
  const auto repo = root.path() / "repo";
  const auto cwd = repo / "sub";
  const auto global = root.path() / "global";
  std::filesystem::create_directories(cwd);
  ASSERT_EQ(std::system(("cd '" + repo.string() + "' && /usr/bin/git init -q .").c_str()), 0);
  writeText(root.path() / "login" / "auth.json", R"({"token":"secret"})");
  writeText(repo / "CLAUDE.md", "shared");
  std::filesystem::create_symlink(repo / "CLAUDE.md", repo / "AGENTS.md");
  std::filesystem::create_symlink(root.path() / "login" / "auth.json", cwd / "Agents.md");
  std::filesystem::create_directories(cwd / ".brivel");
  ASSERT_EQ(::mkfifo((cwd / ".brivel" / "APPEND_SYSTEM.md").c_str(), 0600), 0);

  const auto snapshot = loadResources({cwd, global, std::nullopt});
  std::vector<std::string> texts;
  for (const auto& file : snapshot.contextFiles) texts.push_back(file.content);
  EXPECT_NE(std::find(texts.begin(), texts.end(), "shared"), texts.end());
  EXPECT_EQ(std::find(texts.begin(), texts.end(), R"({"token":"secret"})"), texts.end());
  EXPECT_TRUE(snapshot.appendSystemPrompt.empty());
  const std::vector<ResourceDiagnostic> expected = {
      {ResourceDiagnosticSeverity::error, "APPEND_SYSTEM.md",
       (cwd / ".brivel" / "APPEND_SYSTEM.md").string(),
       "Failed to read resource file: Not a regular file"},
      {ResourceDiagnosticSeverity::warning, "context", (cwd / "Agents.md").string(),
       "Ignored: a symbolic link to a file outside the workspace's repository and the global "
       "directory"},
  };
  EXPECT_EQ(snapshot.diagnostics, expected);
}

// The lookups the loader is made of are offered on their own, each with a twin that drops the
// diagnostics.
TEST(ResourceLoader, TheLookupsWorkOnTheirOwn) {
  TempRoot root;
  const auto global = root.path() / "global";
  const auto cwd = root.path() / "work";
  writeText(cwd / ".brivel" / "SYSTEM.md", "\xff");
  writeText(global / "SYSTEM.md", "global system");
  writeText(global / "BRIVEL.md", "global context");
  writeText(cwd / "agents.md", "work context");
  std::filesystem::create_directories(root.path() / "odd" / "Agents.md");

  const auto missing = (root.path() / "no such file").string();
  EXPECT_EQ(resolveTextOrFileWithDiagnostics(missing), (PromptFileLookup{missing, {}}));
  EXPECT_EQ(resolveTextOrFile((global / "SYSTEM.md").string()), "global system");

  const PromptFileLookup system{
      "global system",
      {{ResourceDiagnosticSeverity::error, "SYSTEM.md", (cwd / ".brivel" / "SYSTEM.md").string(),
        "Resource file is not valid UTF-8"}}};
  EXPECT_EQ(discoverFileWithDiagnostics(cwd, global, "SYSTEM.md"), system);
  EXPECT_EQ(discoverFile(cwd, global, "SYSTEM.md"), "global system");
  EXPECT_EQ(discoverFileWithDiagnostics(cwd, global, "APPEND_SYSTEM.md"), PromptFileLookup{});

  EXPECT_EQ(findContextFile(cwd), (ContextFile{(cwd / "agents.md").string(), "work context"}));
  const auto odd = findContextFileWithDiagnostics(root.path() / "odd");
  EXPECT_FALSE(odd.file);
  ASSERT_EQ(odd.diagnostics.size(), 1U);
  EXPECT_TRUE(odd.diagnostics[0].message.starts_with("Failed to read context file: "));

  const auto files = loadContextFilesWithDiagnostics(cwd, global);
  EXPECT_TRUE(files.diagnostics.empty());
  ASSERT_GE(files.files.size(), 2U);
  EXPECT_EQ(files.files.front().content, "global context");
  EXPECT_EQ(files.files.back().content, "work context");
  EXPECT_EQ(loadContextFiles(cwd, global), files.files);

  // The global folder met again among the workspace's folders, however it is spelled.
  for (const auto& spelling : {cwd.string() + "/", (cwd / ".").string(),
                               (root.path() / "global" / ".." / "work").string()}) {
    SCOPED_TRACE(spelling);
    const auto once = loadContextFiles(cwd, spelling);
    EXPECT_EQ(std::count_if(once.begin(), once.end(),
                            [](const ContextFile& file) { return file.content == "work context"; }),
              1);
  }
}

// Whether something is at a path asks for an entry of any kind: a link that leads nowhere, or a
// path that cannot be looked at, is reported when it cannot be read, not passed over as absent
// (a broken link given as the system prompt became the prompt's text).
TEST(ResourceLoader, AnEntryOfAnyKindIsThere) {
  namespace fs = std::filesystem;
  enum class Found { nothing, text, failure };
  struct Shape {
    const char* name;
    std::function<void(const fs::path&)> make;
    Found asOption;
    Found asCandidate;
    Found asContextFolder;
  };
  const auto beside = [](const fs::path& entry, const char* name) {
    fs::create_directories(entry.parent_path());
    return entry.parent_path() / name;
  };
  const std::vector<Shape> shapes = {
      {"missing", [](const fs::path&) {}, Found::nothing, Found::nothing, Found::nothing},
      {"regular file", [](const fs::path& entry) { writeText(entry, "project"); }, Found::text,
       Found::text, Found::failure},
      {"broken link",
       [&](const fs::path& entry) { fs::create_symlink(beside(entry, "nowhere"), entry); },
       Found::failure, Found::failure, Found::failure},
      {"link to a folder",
       [&](const fs::path& entry) {
         fs::create_directories(beside(entry, "folder"));
         fs::create_directory_symlink(beside(entry, "folder"), entry);
       },
       Found::failure, Found::failure, Found::nothing},
      {"link loop",
       [](const fs::path& entry) {
         fs::create_directories(entry.parent_path());
         fs::create_symlink(entry.filename(), entry);
       },
       Found::failure, Found::failure, Found::failure},
      {"folder on the way is a link loop",
       [](const fs::path& entry) {
         fs::create_directories(entry.parent_path().parent_path());
         fs::create_symlink(entry.parent_path().filename(), entry.parent_path());
       },
       Found::failure, Found::failure, Found::failure},
      {"folder on the way cannot be searched",
       [](const fs::path& entry) {
         writeText(entry / "BRIVEL.md", "inside");
         ASSERT_EQ(::chmod(entry.parent_path().c_str(), 0), 0);
       },
       Found::failure, Found::failure, Found::failure},
  };
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.name);
    TempRoot root;
    const auto global = root.path() / "global";
    const auto cwd = root.path() / "work";
    writeText(global / "SYSTEM.md", "global");
    fs::create_directories(cwd);
    const auto option = root.path() / "option" / "prompt.md";
    const auto candidate = cwd / ".brivel" / "SYSTEM.md";
    const auto folder = root.path() / "context" / "here";
    for (const auto& entry : {option, candidate, folder}) shape.make(entry);
    const auto reopen = [&] {
      for (const auto& entry : {option, candidate, folder}) {
        ::chmod(entry.parent_path().c_str(), 0755);
      }
    };

    // Where the modes bind the superuser too, as they bind the user the app runs as.
    PromptFileLookup asOption;
    PromptFileLookup asCandidate;
    ContextFileLookup asFolder;
    test_support::runWhereModesBind([&] {
      asOption = resolveTextOrFileWithDiagnostics(option.string());
      asCandidate = discoverFileWithDiagnostics(cwd, global, "SYSTEM.md");
      asFolder = findContextFileWithDiagnostics(folder);
    });
    reopen();

    const auto failed = [](const std::vector<ResourceDiagnostic>& diagnostics,
                           const std::string& source, const fs::path& path,
                           const std::string& prefix) {
      return diagnostics.size() == 1 && diagnostics[0].source == source &&
             diagnostics[0].path == path.string() && diagnostics[0].message.starts_with(prefix) &&
             diagnostics[0].severity == ResourceDiagnosticSeverity::error;
    };
    switch (shape.asOption) {
      case Found::nothing:
        EXPECT_EQ(asOption, (PromptFileLookup{option.string(), {}}));
        break;
      case Found::text:
        EXPECT_EQ(asOption, (PromptFileLookup{"project", {}}));
        break;
      case Found::failure:
        EXPECT_FALSE(asOption.value) << *asOption.value;
        EXPECT_TRUE(failed(asOption.diagnostics, "systemPrompt", option,
                           "Failed to read system prompt file: "))
            << ::testing::PrintToString(asOption.diagnostics);
        break;
    }
    switch (shape.asCandidate) {
      case Found::nothing:
        EXPECT_EQ(asCandidate, (PromptFileLookup{"global", {}}));
        break;
      case Found::text:
        EXPECT_EQ(asCandidate, (PromptFileLookup{"project", {}}));
        break;
      case Found::failure:
        EXPECT_EQ(asCandidate.value, "global");
        EXPECT_TRUE(failed(asCandidate.diagnostics, "SYSTEM.md", candidate,
                           "Failed to read resource file: "))
            << ::testing::PrintToString(asCandidate.diagnostics);
        break;
    }
    EXPECT_FALSE(asFolder.file);
    if (shape.asContextFolder == Found::failure) {
      EXPECT_TRUE(
          failed(asFolder.diagnostics, "context", folder, "Failed to list context directory: "))
          << ::testing::PrintToString(asFolder.diagnostics);
    } else {
      EXPECT_TRUE(asFolder.diagnostics.empty())
          << ::testing::PrintToString(asFolder.diagnostics);
    }
  }

  // Text that cannot be a path stays the prompt: too long a name, or a NUL in it.
  for (const auto& text : {std::string(5000, 'x'), "Be brief.\nSee /etc/" + std::string(300, 'y'),
                           std::string("/etc/hostname\0 and more", 23)}) {
    EXPECT_EQ(resolveTextOrFileWithDiagnostics(text), (PromptFileLookup{text, {}}));
  }
}

// A system prompt given as words stays the prompt where the current folder cannot be searched
// (it was read as a file there, failed, and the built-in prompt went out instead). A text that
// may name something there, as far as can be seen, is still read and its failure reported.
TEST(ResourceLoader, APromptGivenAsTextIsKeptWhereItsFolderCannotBeSearched) {
  namespace fs = std::filesystem;
  enum class Found { text, file, failure };
  TempRoot root;
  const auto cwd = root.path() / "work";
  const auto global = root.path() / "global";
  writeText(cwd / "prompt.md", "the file's prompt");
  writeText(cwd / "notes" / "prompt.md", "the file's prompt");
  writeText(root.path() / "open" / "prompt.md", "the file's prompt");
  writeText(root.path() / "closed" / "prompt.md", "the file's prompt");
  fs::create_directories(global);
  const auto inOpen = (root.path() / "open" / "prompt.md").string();
  const auto inClosed = (root.path() / "closed" / "prompt.md").string();
  const auto inMissing = (root.path() / "missing" / "prompt.md").string();
  const struct {
    std::string text;
    Found whereNothingCanBeSeen;  // the current folder may be neither searched nor listed
    Found whereListed;            // it may be listed, not searched
  } rows[] = {
      {"Be brief.", Found::text, Found::text},
      {"Be brief. Use a/b tests.", Found::text, Found::text},
      {"Reply in French.\nKeep it short.", Found::text, Found::text},
      {"  Be brief.  ", Found::text, Found::text},
      {"prompt.md", Found::failure, Found::failure},
      {"notes/prompt.md", Found::failure, Found::failure},
      {"./other.md", Found::failure, Found::failure},
      {"../work/prompt.md", Found::failure, Found::failure},
      // One word may name a file nothing shows: only a listing can tell it is not there.
      {"other.md", Found::failure, Found::text},
      {"other/prompt.md", Found::failure, Found::text},
      {inOpen, Found::file, Found::file},
      {inClosed, Found::failure, Found::failure},
      {inMissing, Found::text, Found::text},
  };
  for (const bool isListed : {false, true}) {
    const bool hasRun = test_support::runInFolderWhereModesBind(cwd, [&] {
      ASSERT_EQ(::chmod(cwd.c_str(), isListed ? 0400 : 0), 0);
      ASSERT_EQ(::chmod((root.path() / "closed").c_str(), 0), 0);
      for (const auto& row : rows) {
        SCOPED_TRACE((isListed ? "listed: " : "unseen: ") + row.text);
        const auto found = isListed ? row.whereListed : row.whereNothingCanBeSeen;
        const auto lookup = resolveTextOrFileWithDiagnostics(row.text, global);
        const auto loaded = loadResources({root.path(), global, row.text});
        switch (found) {
          case Found::text:
            EXPECT_EQ(lookup, (PromptFileLookup{row.text, {}}));
            EXPECT_EQ(loaded.systemPrompt, row.text);
            break;
          case Found::file:
            EXPECT_EQ(lookup, (PromptFileLookup{"the file's prompt", {}}));
            EXPECT_EQ(loaded.systemPrompt, "the file's prompt");
            break;
          case Found::failure:
            EXPECT_FALSE(lookup.value) << *lookup.value;
            ASSERT_EQ(lookup.diagnostics.size(), 1U);
            EXPECT_EQ(lookup.diagnostics[0].source, "systemPrompt");
            EXPECT_EQ(lookup.diagnostics[0].path, row.text);
            EXPECT_TRUE(
                lookup.diagnostics[0].message.starts_with("Failed to read system prompt file: "))
                << lookup.diagnostics[0].message;
            EXPECT_FALSE(loaded.systemPrompt);
            break;
        }
      }
      ::chmod((root.path() / "closed").c_str(), 0755);
      ::chmod(cwd.c_str(), 0755);
    });
    if (!hasRun) GTEST_SKIP() << "no thread may have a current folder of its own here";
  }
}

// Nothing on disk is watched: a loader shows what its last reload read, and a reload replaces
// the snapshot whole, so what could be read before and cannot now is gone.
TEST(ResourceLoader, AReloadReplacesTheSnapshotWhole) {
  TempRoot root;
  const auto global = root.path() / "global";
  const auto cwd = root.path() / "work";
  writeText(cwd / ".brivel" / "SYSTEM.md", "system one");
  writeText(global / "APPEND_SYSTEM.md", "append one");
  writeText(cwd / "BRIVEL.md", "context one");
  // What the loader holds of the folders made here: those above them are not the test's.
  const auto ours = [&root](ResourceSnapshot snapshot) {
    std::erase_if(snapshot.contextFiles, [&root](const ContextFile& file) {
      return !file.path.starts_with(root.path().string() + "/");
    });
    return snapshot;
  };
  ResourceLoader loader({cwd, global, std::nullopt});
  const ResourceSnapshot first{
      {{(cwd / "BRIVEL.md").string(), "context one"}}, "system one", {"append one"}, {}};
  ASSERT_EQ(ours(loader.current()), first);

  std::filesystem::remove(cwd / ".brivel" / "SYSTEM.md");
  writeText(global / "APPEND_SYSTEM.md", "\xff");
  writeText(cwd / "BRIVEL.md", "context two");
  EXPECT_EQ(ours(loader.current()), first);

  loader.reload();
  const ResourceSnapshot second{
      {{(cwd / "BRIVEL.md").string(), "context two"}},
      std::nullopt,
      {},
      {{ResourceDiagnosticSeverity::error, "APPEND_SYSTEM.md",
        (global / "APPEND_SYSTEM.md").string(), "Resource file is not valid UTF-8"}}};
  EXPECT_EQ(ours(loader.current()), second);
  EXPECT_EQ(loader.systemPrompt(), std::nullopt);
  EXPECT_TRUE(loader.appendSystemPrompt().empty());
  EXPECT_EQ(loader.contextFiles().back(), second.contextFiles.back());

  writeText(global / "APPEND_SYSTEM.md", "append three");
  loader.reload();
  EXPECT_EQ(loader.appendSystemPrompt(), std::vector<std::string>{"append three"});
  EXPECT_TRUE(loader.current().diagnostics.empty());
}

// What each option does, and what is read where it is absent.
TEST(ResourceLoader, OptionsDecideWhatIsLookedUp) {
  namespace fs = std::filesystem;
  TempRoot root;
  const auto global = root.path() / "global";
  const auto cwd = root.path() / "work";
  const auto elsewhere = root.path() / "elsewhere";
  writeText(cwd / ".brivel" / "SYSTEM.md", "project system");
  writeText(cwd / "prompt.md", "the workspace's prompt.md");
  writeText(elsewhere / "prompt.md", "the current folder's prompt.md");
  // Read, it would give a diagnostic: the project's file comes first and this one is not read.
  fs::create_directories(global / "SYSTEM.md");
  writeText(global / "APPEND_SYSTEM.md", "appended");

  const struct {
    std::optional<std::string> option;
    std::optional<std::string> systemPrompt;
  } rows[] = {
      {std::nullopt, "project system"},
      // The option replaces the lookup of "SYSTEM.md", not that of "APPEND_SYSTEM.md".
      {"Be brief.", "Be brief."},
      {"", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.option.value_or("(none)"));
    const auto snapshot = loadResources({cwd, global, row.option});
    EXPECT_EQ(snapshot.systemPrompt, row.systemPrompt);
    EXPECT_EQ(snapshot.appendSystemPrompt, std::vector<std::string>{"appended"});
    EXPECT_TRUE(snapshot.diagnostics.empty()) << ::testing::PrintToString(snapshot.diagnostics);
  }
  // A relative option names a file from the process's current folder, whatever the workspace.
  const bool hasRun = test_support::runInFolderWhereModesBind(elsewhere, [&] {
    EXPECT_EQ(loadResources({cwd, global, "prompt.md"}).systemPrompt,
              "the current folder's prompt.md");
  });
  if (!hasRun) GTEST_SKIP() << "no thread may have a current folder of its own here";

  // Absent, the working directory is the process's current folder and the global directory
  // the user's.
  const bool hasRunDefaults = test_support::runInFolderWhereModesBind(elsewhere, [&] {
    const ResourceLoader loader;
    EXPECT_EQ(loader.cwd(), fs::current_path());
    EXPECT_EQ(loader.globalDir(), Paths::globalDir());
  });
  EXPECT_TRUE(hasRunDefaults);
}

// One context file a folder at most, the first its listing names; a working directory that is
// not there adds nothing, and the folders above it are still searched.
TEST(ResourceLoader, ContextFilesOneAFolderAndAMissingWorkspace) {
  namespace fs = std::filesystem;
  TempRoot root;
  const auto global = root.path() / "global";
  fs::create_directories(global);
  const auto both = root.path() / "both";
  writeText(both / "BRIVEL.md", "brivel");
  writeText(both / "Agents.md", "agents");
  const auto listing = listResourceDirectory(both.string());
  ASSERT_TRUE(listing.value);
  const auto firstListed = listing.value->front();
  const auto found = findContextFileWithDiagnostics(both);
  EXPECT_TRUE(found.diagnostics.empty());
  ASSERT_TRUE(found.file);
  EXPECT_EQ(found.file->path, (both / firstListed).string());
  EXPECT_EQ(found.file->content, firstListed == "BRIVEL.md" ? "brivel" : "agents");
  const auto underBoth = loadContextFiles(both / "missing" / "deeper", global);
  EXPECT_EQ(std::count_if(underBoth.begin(), underBoth.end(),
                          [&](const ContextFile& file) {
                            return file.path.starts_with(both.string() + "/");
                          }),
            1);
  ASSERT_FALSE(underBoth.empty());
  EXPECT_EQ(underBoth.back(), *found.file);
  const auto lookup = loadContextFilesWithDiagnostics(both / "missing" / "deeper", global);
  EXPECT_TRUE(lookup.diagnostics.empty());
}

// The process's current folder removed under it (the app started from a folder that was then
// deleted): nothing can be named relative to it any more.
class ResourcesWithoutACurrentFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(saved_, 0);
    const auto gone = root_.path() / "gone";
    std::filesystem::create_directories(gone);
    ASSERT_EQ(::chdir(gone.c_str()), 0);
    std::filesystem::remove(gone);
    std::error_code error;
    ASSERT_TRUE(std::filesystem::current_path(error).empty() && error)
        << "the current folder still has a path";
  }
  // Every test of the program runs in this process: the next one needs its folder back.
  void TearDown() override {
    if (saved_ < 0) return;
    EXPECT_EQ(::fchdir(saved_), 0);
    ::close(saved_);
  }

  TempRoot root_;
  int saved_ = -1;
};

// An absolute workspace and global directory are read whole; options relative to the removed
// folder name nothing that can be read, and still nothing fails.
TEST_F(ResourcesWithoutACurrentFolder, AnAbsoluteWorkspaceIsReadWhole) {
  const auto global = root_.path() / "global";
  const auto cwd = root_.path() / "work";
  writeText(global / "BRIVEL.md", "global context");
  writeText(global / "prompts" / "review.md", "Review it");
  writeText(cwd / "Agents.md", "work context");
  writeText(cwd / ".brivel" / "SYSTEM.md", "system");
  writeText(cwd / ".brivel" / "APPEND_SYSTEM.md", "more");
  writeText(cwd / ".brivel" / "skills" / "deploy" / "SKILL.md",
            "---\ndescription: Ships it\n---\nBody\n");

  const ResourceLoader loader({cwd, global, std::nullopt});
  EXPECT_EQ(loader.cwd(), cwd);
  const auto snapshot = loader.current();
  EXPECT_EQ(snapshot.systemPrompt, "system");
  EXPECT_EQ(snapshot.appendSystemPrompt, std::vector<std::string>{"more"});
  ASSERT_GE(snapshot.contextFiles.size(), 2U);
  EXPECT_EQ(snapshot.contextFiles.front().content, "global context");
  EXPECT_EQ(snapshot.contextFiles.back().content, "work context");
  EXPECT_TRUE(snapshot.diagnostics.empty());

  const auto resources = TurnResourceResolver(cwd.string(), global).resolve();
  ASSERT_EQ(resources.skills.size(), 1U);
  EXPECT_EQ(resources.skills.front().name, "deploy");
  ASSERT_EQ(resources.promptTemplates.size(), 1U);
  EXPECT_EQ(resources.promptTemplates.front().name, "review");

  const ResourceLoaderOptions relative[] = {
      {std::nullopt, global, std::nullopt},
      {"work", "global", "SYSTEM.md"},
      {cwd, "global", std::nullopt},
  };
  for (const auto& options : relative) {
    SCOPED_TRACE(options.cwd.value_or("(none)").string() + " " + options.globalDir->string());
    const auto read = loadResources(options);
    EXPECT_TRUE(read.diagnostics.empty());
  }
  EXPECT_EQ(loadResources({std::nullopt, global, "SYSTEM.md"}).systemPrompt, "SYSTEM.md");
  EXPECT_TRUE(TurnResourceResolver("work", "global").resolve().skills.empty());
}

// Without a folder there is nowhere git could run and nothing it could find: no way in to such
// a folder runs it, and none fails. Git writes to the file GIT_TRACE2 names as it starts.
TEST_F(ResourcesWithoutACurrentFolder, GitRunsOnlyWhereThereIsAFolder) {
  if (!test::hasGit()) GTEST_SKIP() << "git is not installed";
  const auto global = root_.path() / "global";
  writeText(global / "BRIVEL.md", "global context");
  const auto trace = root_.path() / "git-trace";
  ASSERT_EQ(::setenv("GIT_TRACE2", trace.c_str(), 1), 0);
  const struct {
    const char* name;
    std::function<void()> read;
  } cases[] = {
      {"the loader without a workspace",
       [&] {
         const auto read = loadResources({std::nullopt, global, std::nullopt});
         EXPECT_TRUE(read.diagnostics.empty());
         ASSERT_EQ(read.contextFiles.size(), 1U);
         EXPECT_EQ(read.contextFiles.front().content, "global context");
       }},
      {"the loader with a relative workspace",
       [&] { EXPECT_TRUE(loadResources({"work", global, std::nullopt}).diagnostics.empty()); }},
      {"the context files from the current folder up",
       [&] { EXPECT_TRUE(loadContextFilesWithDiagnostics(".", global).diagnostics.empty()); }},
      {"the current folder's context file",
       [&] { EXPECT_EQ(findContextFileWithDiagnostics("."), ContextFileLookup{}); }},
      {"a turn's skills and prompts",
       [&] { EXPECT_TRUE(TurnResourceResolver(".", global).resolve().skills.empty()); }},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    row.read();
    EXPECT_FALSE(std::filesystem::remove(trace));
  }
  // A workspace in a repository still asks git.
  const auto repository = root_.path() / "repository";
  test::initRepository(repository);
  EXPECT_TRUE(loadResources({repository, global, std::nullopt}).diagnostics.empty());
  EXPECT_TRUE(std::filesystem::exists(trace));
  ::unsetenv("GIT_TRACE2");
}

}  // namespace
}  // namespace brivel::agent
