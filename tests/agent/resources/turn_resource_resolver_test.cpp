/*
 * Checks that a resolver used turn after turn reports the skills and prompt templates as they are
 * on disk now, although it may keep an earlier answer. The tests follow one pattern: lay out a
 * workspace, resolve once to give the resolver something to keep, change the disk, and resolve
 * again with the same object. Files just written exercise the case of recent changes, while
 * ageTree makes them look old so that an answer is kept. The remaining tests share one resolver
 * between threads and make a repository appear and vanish above the working directory.
 */
#include "agent/resources/turn_resource_resolver.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "agent/config/config_test_support.hpp"

namespace brivel::agent {
namespace {

namespace fs = std::filesystem;
using test::TempRoot;
using test::writeText;

// A skill without a description shows up with an empty text instead of being left out, so a
// comparison still notices it.
std::map<std::string, std::string> skillDescriptions(const AgentHarnessResources& resources) {
  std::map<std::string, std::string> descriptions;
  for (const auto& skill : resources.skills) {
    descriptions[skill.name] = skill.description.value_or("");
  }
  return descriptions;
}

std::map<std::string, std::string> templateBodies(const AgentHarnessResources& resources) {
  std::map<std::string, std::string> bodies;
  for (const auto& promptTemplate : resources.promptTemplates) {
    bodies[promptTemplate.name] = promptTemplate.body;
  }
  return bodies;
}

// The text is the only part that varies, so descriptions of equal length such as "one" and "two"
// give files of equal size.
void writeDescribedSkill(const fs::path& skillsDir, const std::string& name,
                         const std::string& text) {
  writeText(skillsDir / name / "SKILL.md", "---\ndescription: " + text + "\n---\nBody\n");
}

// A working directory with a project skills folder and a global prompts folder.
struct Workspace {
  // Members are initialized in the order they are declared, so root must come first and cwd and
  // global before the paths built from them. The structured bindings in the tests rely on the same
  // order.
  TempRoot root;
  fs::path cwd = root.path() / "work";
  fs::path global = root.path() / "global";
  fs::path skills = cwd / ".brivel" / "skills";
  fs::path prompts = global / "prompts";
};

// Each change is made right after the previous resolution, within the same tick of the file
// clock as far as the machine allows, and must show in the next one.
TEST(TurnResourceResolver, SeesEverySkillAndTemplateChangeAtTheNextTurn) {
  const Workspace workspace;
  const auto& [root, cwd, global, skills, prompts] = workspace;
  writeDescribedSkill(skills, "deploy", "one");
  writeDescribedSkill(global / "skills", "lint", "global");
  writeText(prompts / "review.md", "Review $1");
  TurnResourceResolver resolver(cwd.string(), global);
  // The first call gives the resolver an answer it could wrongly repeat after the changes below.
  auto resources = resolver.resolve();
  EXPECT_EQ(skillDescriptions(resources),
            (std::map<std::string, std::string>{{"deploy", "one"}, {"lint", "global"}}));
  EXPECT_EQ(templateBodies(resources),
            (std::map<std::string, std::string>{{"review", "Review $1"}}));

  writeDescribedSkill(skills, "deploy", "two");   // edited, same size
  writeDescribedSkill(skills, "build", "new");    // added
  fs::remove_all(global / "skills" / "lint");     // removed
  writeText(prompts / "review.md", "Review $2");  // edited, same size
  writeText(prompts / "fix.md", "Fix it");        // added
  resources = resolver.resolve();
  EXPECT_EQ(skillDescriptions(resources),
            (std::map<std::string, std::string>{{"build", "new"}, {"deploy", "two"}}));
  EXPECT_EQ(templateBodies(resources),
            (std::map<std::string, std::string>{{"fix", "Fix it"}, {"review", "Review $2"}}));

  fs::remove(prompts / "review.md");
  // Without front matter the file no longer yields a skill, so "build" disappears and leaves the
  // one diagnostic checked below, while "deploy" is unaffected.
  writeText(skills / "build" / "SKILL.md", "no front matter");
  resources = resolver.resolve();
  EXPECT_EQ(skillDescriptions(resources), (std::map<std::string, std::string>{{"deploy", "two"}}));
  EXPECT_EQ(templateBodies(resources), (std::map<std::string, std::string>{{"fix", "Fix it"}}));
  ASSERT_EQ(resources.diagnostics.size(), 1U);
  EXPECT_EQ(resources.diagnostics[0].message, "Skill is missing a description");
}

// Sets every time below `root` an hour back, so the resolver keeps its answer.
void ageTree(const fs::path& root) {
  // Taken once, so that everything in the tree gets the same time.
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
  // The recursive iterator does not visit root itself, so its time is set separately. Setting a
  // time on an entry does not alter that of the directory holding it, so the order does not
  // matter.
  fs::last_write_time(root, old);
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    fs::last_write_time(entry.path(), old);
  }
}

// The answer is kept once the files have aged; every change must still show, even when it
// leaves the size and the modification time as they were.
TEST(TurnResourceResolver, SeesEachChangeAfterKeepingAnAnswer) {
  using Skills = std::map<std::string, std::string>;
  // The change is applied to a fresh workspace, and skills and templates hold the complete state
  // expected afterwards, including what the change left alone.
  struct Case {
    const char* name;
    std::function<void(const fs::path& skills, const fs::path& prompts)> change;
    Skills skills;
    std::map<std::string, std::string> templates;
  };
  // All cases start from the skills deploy "one" and lint "tidy" and the template review "Review
  // $1". Edits keep the length of the text, so the file size cannot give them away.
  const std::vector<Case> cases{
      {"skill edited",
       [](const fs::path& skills, const fs::path&) {
         writeDescribedSkill(skills, "deploy", "two");
       },
       Skills{{"deploy", "two"}, {"lint", "tidy"}},
       {{"review", "Review $1"}}},
      {"skill added",
       [](const fs::path& skills, const fs::path&) { writeDescribedSkill(skills, "build", "new"); },
       Skills{{"build", "new"}, {"deploy", "one"}, {"lint", "tidy"}},
       {{"review", "Review $1"}}},
      {"skill removed",
       [](const fs::path& skills, const fs::path&) { fs::remove_all(skills / "lint"); },
       Skills{{"deploy", "one"}},
       {{"review", "Review $1"}}},
      {"template edited",
       [](const fs::path&, const fs::path& prompts) {
         writeText(prompts / "review.md", "Review $2");
       },
       Skills{{"deploy", "one"}, {"lint", "tidy"}},
       {{"review", "Review $2"}}},
      {"template removed",
       [](const fs::path&, const fs::path& prompts) { fs::remove(prompts / "review.md"); },
       Skills{{"deploy", "one"}, {"lint", "tidy"}},
       {}},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    // Built anew in each round, so changes do not add up from case to case.
    const Workspace workspace;
    const auto& [root, cwd, global, skills, prompts] = workspace;
    writeDescribedSkill(skills, "deploy", "one");
    writeDescribedSkill(skills, "lint", "tidy");
    writeText(prompts / "review.md", "Review $1");
    // Must come before the first resolution, since files that look recent would not let the
    // resolver keep its answer.
    ageTree(root.path());
    TurnResourceResolver resolver(cwd.string(), global);
    EXPECT_EQ(skillDescriptions(resolver.resolve()), (Skills{{"deploy", "one"}, {"lint", "tidy"}}));
    // Asks again with nothing changed, so that a kept answer is used before the change is made.
    EXPECT_EQ(resolver.resolve().skills.size(), 2U);

    testCase.change(skills, prompts);
    // Ages the changed files and directories too, so that they do not stand out as recently
    // written.
    ageTree(root.path());
    const auto resources = resolver.resolve();
    EXPECT_EQ(skillDescriptions(resources), testCase.skills);
    EXPECT_EQ(templateBodies(resources), testCase.templates);
  }
}

// Turns of several sessions may resolve at once while the kept answer is replaced.
TEST(TurnResourceResolverThreads, ConcurrentTurnsSeeTheSameSkills) {
  const Workspace workspace;
  writeDescribedSkill(workspace.skills, "deploy", "one");
  ageTree(workspace.root.path());
  TurnResourceResolver resolver(workspace.cwd.string(), workspace.global);
  constexpr std::size_t kThreads = 4;
  // Sized before the threads start and not resized afterwards. Each thread writes only its own
  // element, so the vector needs no lock and the resolver is the only object under contention.
  std::vector<std::map<std::string, std::string>> seen(kThreads);
  {
    // The inner block ends the life of the threads: std::jthread joins when destroyed, so all
    // turns are finished before the results are read.
    std::vector<std::jthread> threads;
    for (std::size_t index = 0; index < kThreads; ++index) {
      threads.emplace_back([&resolver, &seen, index] {
        // Each turn overwrites the one before, so only the answer of the thread's last turn is
        // compared.
        for (int turn = 0; turn < 20; ++turn) seen[index] = skillDescriptions(resolver.resolve());
      });
    }
  }
  for (const auto& skills : seen) {
    EXPECT_EQ(skills, (std::map<std::string, std::string>{{"deploy", "one"}}));
  }
}

TEST(TurnResourceResolver, SeesARepositoryMadeOrRemovedAboveTheWorkspace) {
  if (!fs::exists("/usr/bin/git")) GTEST_SKIP() << "git is not installed";
  TempRoot root;
  const auto top = root.path() / "project";
  const auto cwd = top / "work";
  fs::create_directories(cwd);
  // These skills lie one level above the working directory and count only while that level belongs
  // to the same repository.
  writeDescribedSkill(top / ".agents" / "skills", "from-top", "top");
  TurnResourceResolver resolver(cwd.string(), root.path() / "global");
  // Leaves the resolver with an answer from before the repository existed.
  EXPECT_EQ(resolver.resolve().skills.size(), 0U);

  // Creating the repository touches no skill file, so the resolver has to notice the new .git
  // itself. The quotes keep the path a single word for the shell that std::system starts.
  const auto init = "/usr/bin/git init -q '" + top.string() + "'";
  ASSERT_EQ(std::system(init.c_str()), 0);
  EXPECT_EQ(skillDescriptions(resolver.resolve()),
            (std::map<std::string, std::string>{{"from-top", "top"}}));

  // With .git gone the working directory stands alone again, and the skill found a moment ago must
  // disappear.
  fs::remove_all(top / ".git");
  EXPECT_EQ(resolver.resolve().skills.size(), 0U);
}

}  // namespace
}  // namespace brivel::agent
