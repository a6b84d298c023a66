/*
 * Assembles the system prompt as a list of text sections joined by blank lines. Two paths share
 * the same section helpers: build works from a complete configuration, while the default provider
 * returns a function that builds a shorter prompt from the context of each call. Both start with
 * the base prompt and end with the environment block. Sections that would be empty are left out
 * before joining, so no stray gaps appear.
 */
#include "agent/resources/system_prompt.hpp"

#include <algorithm>
#include <set>

#include "agent/env/execution_env.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::agent {

namespace {

using PromptTools = std::vector<std::shared_ptr<const AgentTool>>;

bool isBlank(std::string_view text) { return platform::trimWhitespace(text).empty(); }

std::string joinPromptLines(const std::vector<std::string>& lines, std::string_view separator) {
  std::string joined;
  for (std::size_t index = 0; index < lines.size(); ++index) {
    if (index > 0) joined += separator;
    joined += lines[index];
  }
  return joined;
}

// Tools without a snippet are not listed. The heading is inserted last, so an empty list still
// means that there is nothing to show and the result is empty.
std::string toolsSection(const PromptTools& tools) {
  std::vector<std::string> lines;
  for (const auto& tool : tools) {
    const auto snippet = tool->promptSnippet();
    if (!snippet.empty()) lines.push_back("- " + tool->name() + ": " + snippet);
  }
  if (lines.empty()) return {};
  lines.insert(lines.begin(), "Available tools:");
  return joinPromptLines(lines, "\n");
}

// Never empty, as two fixed guidelines are added whatever the tools are; callers can therefore
// append it without a test.
std::string guidelinesSection(const PromptTools& tools) {
  std::set<std::string> names;
  for (const auto& tool : tools) names.insert(tool->name());
  std::vector<std::string> guidelines;
  // Keeps the first occurrence and its place, so a guideline shared by two tools appears once. The
  // fixed lines pass through here too.
  const auto add = [&guidelines](const std::string& guideline) {
    if (std::find(guidelines.begin(), guidelines.end(), guideline) == guidelines.end()) {
      guidelines.push_back(guideline);
    }
  };
  if (names.count("bash") != 0) {
    // The hint depends on what accompanies bash: with "ls" present the dedicated tools are
    // preferred, with bash alone it is told to do that work. Without bash neither line is added.
    const bool hasExplorationTool =
        names.count("grep") != 0 || names.count("find") != 0 || names.count("ls") != 0;
    add(hasExplorationTool
            ? "Prefer grep/find/ls tools over bash for file exploration (faster, respects "
              ".gitignore)"
            : "Use bash for file operations like ls, rg, find");
  }
  for (const auto& tool : tools) {
    for (const auto& guideline : tool->promptGuidelines()) add(guideline);
  }
  add("Be concise in your responses");
  add("Show file paths clearly when working with files");
  std::vector<std::string> lines = {"Guidelines:"};
  for (const auto& guideline : guidelines) lines.push_back("- " + guideline);
  return joinPromptLines(lines, "\n");
}

std::string projectContextSection(const std::vector<ContextFile>& files, std::string_view opening) {
  std::string text(opening);
  for (const auto& file : files) text += "## " + file.path + "\n\n" + file.content + "\n\n";
  // Removes the blank line left after the last file, so the join adds exactly one between
  // sections.
  return std::string(platform::trimWhitespace(text));
}

std::string environmentBlock(const std::string& cwd, const SystemPromptEnvironment& environment) {
  return "Current date: " + environment.date + "\nCurrent working directory: " + cwd +
         "\nPlatform: " + environment.platform + "\nShell: " + environment.shell;
}

// The ampersand must be replaced first, or the ampersands of later replacements would be escaped
// again. "a<b & c" becomes "a<b &amp; c", then "a&lt;b &amp; c"; in the reverse order "<" would
// end as "&amp;lt;".
std::string escapeXml(std::string text) {
  const std::pair<std::string_view, std::string_view> replacements[] = {
      {"&", "&amp;"}, {"<", "&lt;"}, {">", "&gt;"}, {"\"", "&quot;"}, {"'", "&apos;"}};
  for (const auto& replacement : replacements) {
    std::string escaped;
    for (const char character : text) {
      if (character == replacement.first.front()) {
        escaped += replacement.second;
      } else {
        escaped += character;
      }
    }
    text = std::move(escaped);
  }
  return text;
}

// Decides whether skills are listed at all, since the list tells the model to open skill files
// with the read tool.
bool hasReadTool(const PromptTools& tools) {
  return std::any_of(tools.begin(), tools.end(),
                     [](const auto& tool) { return tool->name() == "read"; });
}

void addTrimmedSection(std::vector<std::string>& sections, std::string_view text) {
  const auto trimmed = platform::trimWhitespace(text);
  if (!trimmed.empty()) sections.emplace_back(trimmed);
}

}  // namespace

// Gives an empty string when no skill is visible, so callers test the result as well as the input
// list.
std::string SystemPrompt::formatSkillsForSystemPrompt(const std::vector<Skill>& skills) {
  std::vector<std::string> lines;
  for (const auto& skill : skills) {
    // An absent flag counts as false, so the skill is listed unless it is explicitly disabled.
    if (skill.disableModelInvocation.value_or(false)) continue;
    lines.push_back("  <skill>");
    lines.push_back("    <name>" + escapeXml(skill.name) + "</name>");
    lines.push_back("    <description>" + escapeXml(skill.description.value_or("")) +
                    "</description>");
    lines.push_back("    <location>" + escapeXml(skill.path) + "</location>");
    lines.push_back("  </skill>");
  }
  if (lines.empty()) return {};
  // The introduction goes in only after the emptiness test above, which relies on lines holding
  // nothing but skill entries.
  lines.insert(lines.begin(),
               {"The following skills provide specialized instructions for specific tasks.",
                "Use the read tool to load a skill's file when the task matches its description.",
                "When a skill file references a relative path, resolve it against the skill "
                "directory (parent of SKILL.md / dirname of the path) and use that absolute path "
                "in tool commands.",
                "", "<available_skills>"});
  lines.push_back("</available_skills>");
  return joinPromptLines(lines, "\n");
}

std::string SystemPrompt::build(const SystemPromptConfig& config) {
  return build(config, SystemPromptEnvironment::current());
}

// Takes the environment as an argument, so the same configuration and environment give the same
// prompt as long as the tools answer alike.
std::string SystemPrompt::build(const SystemPromptConfig& config,
                                const SystemPromptEnvironment& environment) {
  std::vector<std::string> sections;
  // A blank base prompt counts as absent and selects the default.
  const bool hasBase = config.basePrompt && !isBlank(*config.basePrompt);
  sections.emplace_back(
      platform::trimWhitespace(hasBase ? std::string_view(*config.basePrompt) : defaultBasePrompt));
  if (auto tools = toolsSection(config.tools); !tools.empty()) sections.push_back(std::move(tools));
  sections.push_back(guidelinesSection(config.tools));
  // Tested here because the section's heading alone is not blank, so addTrimmedSection would keep
  // it even without files.
  if (!config.contextFiles.empty()) {
    addTrimmedSection(sections,
                      projectContextSection(config.contextFiles,
                                            "# Project Context\n\nProject-specific instructions "
                                            "and guidelines:\n\n"));
  }
  for (const auto& text : config.appendSystemPrompt) addTrimmedSection(sections, text);
  if (config.persona) addTrimmedSection(sections, *config.persona);
  for (const auto& text : config.extraSections) addTrimmedSection(sections, text);
  // The second test inside is needed because a list whose skills are all disabled for the model
  // formats to nothing.
  if (hasReadTool(config.tools) && !config.skills.empty()) {
    if (auto skills = formatSkillsForSystemPrompt(config.skills); !skills.empty()) {
      sections.push_back(std::move(skills));
    }
  }
  sections.push_back(environmentBlock(config.cwd, environment));
  return joinPromptLines(sections, "\n\n");
}

// The base prompt is chosen once and copied into the returned function, which may therefore
// outlive the argument. Tools, resources, working directory and environment are taken anew on each
// call. Unlike build, it keeps the base untrimmed and adds no tool list, persona or extra
// sections.
SystemPromptProvider SystemPrompt::makeDefaultProvider(
    const std::optional<std::string>& basePrompt) {
  std::string base =
      basePrompt && !isBlank(*basePrompt) ? *basePrompt : std::string(defaultBasePrompt);
  return [base = std::move(base)](const SystemPromptContext& context) {
    std::vector<std::string> sections = {base, guidelinesSection(context.activeTools)};
    if (!context.resources.contextFiles.empty()) {
      sections.push_back(
          projectContextSection(context.resources.contextFiles, "# Project Context\n\n"));
    }
    if (hasReadTool(context.activeTools) && !context.resources.skills.empty()) {
      if (auto skills = formatSkillsForSystemPrompt(context.resources.skills); !skills.empty()) {
        sections.push_back(std::move(skills));
      }
    }
    // Needs a context whose env is set, as it is dereferenced without a test.
    sections.push_back(environmentBlock(context.env->cwd(), SystemPromptEnvironment::current()));
    return joinPromptLines(sections, "\n\n");
  };
}

}  // namespace brivel::agent
