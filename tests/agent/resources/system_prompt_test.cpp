/*
 * Compares the text that SystemPrompt builds from a configuration, once with nearly everything
 * filled in against a fixture file and once with defaults and single rules checked in place.
 * PromptTool supplies tools with chosen names, snippets and guidelines, and skillNamed supplies
 * skills without touching the disk. A fixed environment is passed to each build so that the date,
 * platform and shell in the text do not vary; the real environment is only looked at in the
 * closing checks.
 */
#include "agent/resources/system_prompt.hpp"

#include <gtest/gtest.h>

#include "agent/config/config_test_support.hpp"
#include "support/fixtures_directory.hpp"

namespace brivel::agent {
namespace {

// Only the name, snippet and guidelines vary. Label and description repeat the name, and execute
// returns an empty result because the tests never need a tool to run.
class PromptTool final : public AgentTool {
 public:
  PromptTool(std::string name, std::string snippet, std::vector<std::string> guidelines)
      : name_(std::move(name)), snippet_(std::move(snippet)), guidelines_(std::move(guidelines)) {}
  std::string name() const override { return name_; }
  std::string label() const override { return name_; }
  std::string description() const override { return name_; }
  JSONValue parameters() const override { return JSONValue::Object{}; }
  std::string promptSnippet() const override { return snippet_; }
  std::vector<std::string> promptGuidelines() const override { return guidelines_; }
  AgentToolResult execute(const std::string&, const JSONValue&,
                          const std::shared_ptr<ExecutionEnv>&, const AgentToolUpdateHandler&,
                          const std::shared_ptr<platform::CancellationSignal>&) const override {
    return {};
  }

 private:
  std::string name_;
  std::string snippet_;
  std::vector<std::string> guidelines_;
};

std::shared_ptr<const AgentTool> tool(std::string name, std::string snippet = {},
                                      std::vector<std::string> guidelines = {}) {
  return std::make_shared<PromptTool>(std::move(name), std::move(snippet), std::move(guidelines));
}

const SystemPromptEnvironment kFixedEnvironment{"2026-03-14", "linux", "/bin/bash"};

Skill skillNamed(std::string name, std::optional<std::string> description,
                 std::optional<bool> disabled = std::nullopt) {
  Skill skill;
  // The path must be built before the name is moved from on the next line.
  skill.path = "/w/.brivel/skills/" + name + "/SKILL.md";
  skill.name = std::move(name);
  skill.description = std::move(description);
  skill.disableModelInvocation = disabled;
  return skill;
}

TEST(SystemPrompt, FullPromptMatchesFixture) {
  SystemPromptConfig config;
  // The surrounding blanks and newlines test trimming, as do those in the persona and the second
  // context file.
  config.basePrompt = "\n  You are a test agent.  \n\n";
  config.cwd = "/home/user/project";
  config.contextFiles = {{"/home/user/BRIVEL.md", "Use tabs."},
                         {"/home/user/project/Agents.md", "Run make test.\n\n\n"}};
  config.persona = "  Be friendly. ";
  // Blank entries are mixed into the appended texts and extra sections to show how the builder
  // treats them.
  config.appendSystemPrompt = {"Appended text.", "   "};
  config.extraSections = {"", "Extra section."};
  // "Read before editing" comes from two tools, and "Be concise in your responses" is also a
  // default guideline, so both test repeated entries. The ls tool adds an empty snippet and an
  // empty guideline.
  config.tools = {
      tool("read", "Read files", {"Read before editing", "Be concise in your responses"}),
      tool("bash", "Run commands"), tool("ls", "", {"Read before editing", ""})};
  // Covers a name and a description with characters special to XML, a skill without a description
  // and one disabled for the model.
  config.skills = {skillNamed("pdf<&>", std::nullopt), skillNamed("hidden", "no", true),
                   skillNamed("deploy", "Deploys \"it\" & 'more'")};
  const auto expected = test::readText(std::filesystem::path(fixturesDirectory()) /
                                       "agent/resources/system_prompt_full.txt");
  EXPECT_EQ(SystemPrompt::build(config, kFixedEnvironment), expected);
}

TEST(SystemPrompt, DefaultsGuidelinesAndSkillsRules) {
  SystemPromptConfig config;
  config.cwd = "/w";
  // A base prompt of only white space counts as none, so the default one is used. Without tools,
  // the two general guidelines still appear.
  config.basePrompt = " \n ";
  EXPECT_EQ(SystemPrompt::build(config, kFixedEnvironment),
            std::string(SystemPrompt::defaultBasePrompt) +
                "\n\nGuidelines:\n- Be concise in your responses\n- Show file paths clearly when "
                "working with files\n\nCurrent date: 2026-03-14\nCurrent working directory: /w\n"
                "Platform: linux\nShell: /bin/bash");

  config.tools = {tool("bash")};
  EXPECT_NE(SystemPrompt::build(config, kFixedEnvironment)
                .find("- Use bash for file operations like ls, rg, find\n"),
            std::string::npos);
  config.skills = {skillNamed("deploy", "d")};
  // A skill is configured, yet its section stays out: a tool called "Read" with a capital does not
  // bring it in.
  config.tools = {tool("Read"), tool("bash")};
  EXPECT_EQ(SystemPrompt::build(config, kFixedEnvironment).find("<available_skills>"),
            std::string::npos);
  // When every skill is disabled the result is an empty string, not an empty list wrapper.
  EXPECT_EQ(SystemPrompt::formatSkillsForSystemPrompt({skillNamed("x", "d", true)}), "");

  const auto environment = SystemPromptEnvironment::current();
  // Ten characters is the length of a date written like 2026-03-14.
  EXPECT_EQ(environment.date.size(), 10U);
  EXPECT_EQ(environment.platform, "linux");
  EXPECT_FALSE(environment.shell.empty());
}

}  // namespace
}  // namespace brivel::agent
