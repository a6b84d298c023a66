/*
 * Compares whole result strings for two kinds of expansion: placeholders in a text filled from an
 * argument list, and a skill wrapped in a tagged block. Templates go through expandPromptTemplate,
 * which must give the same substitution as substituteArgs on the body.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/resources/expand_prompt_template.hpp"
#include "agent/resources/expand_skill_command.hpp"

namespace brivel::agent {
namespace {

// Positions count from 1 and take every digit that follows, so $10 asks for a tenth argument
// rather than $1 and a 0. A position outside the list gives empty text, but a slice start of 0
// acts as 1 and an oversized length stops at the last argument.
TEST(SubstituteArgs, PlaceholdersWithThreeArguments) {
  const std::vector<std::string> args = {"a", "b", "c"};
  const struct {
    std::string text;
    std::string result;
  } cases[] = {
      {"$1", "a"},
      {"$3", "c"},
      {"$0", ""},
      {"$4", ""},
      {"$10", ""},
      {"$1x", "ax"},
      {"$01", "a"},
      {"$$1", "$a"},
      {"${@:1}", "a b c"},
      {"${@:0}", "a b c"},
      {"${@:2}", "b c"},
      {"${@:2:1}", "b"},
      {"${@:2:0}", ""},
      {"${@:2:9}", "b c"},
      {"${@:4}", ""},
      {"$ARGUMENTS", "a b c"},
      {"$@", "a b c"},
      {"${@}", "${@}"},
      {"${@:}", "${@:}"},
      {"no placeholder", "no placeholder"},
      // Non-ASCII decimal digits match the placeholder but name no argument.
      {"$\u0663", ""},
      {"${@:\u0661}", ""},
      {"${@:2:\u0661}", "b c"},
      {"$99999999999999999999", ""},
      {"${@:1:99999999999999999999}", "a b c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(substituteArgs(c.text, args), c.result);
  }
}

TEST(SubstituteArgs, NoArgumentsAndArgumentsThatHoldPlaceholders) {
  EXPECT_EQ(substituteArgs("[$1|${@:1}|$ARGUMENTS|$@]", {}), "[|||]");
  // Inserted text is scanned again: the slice yields $2, which then becomes z.
  EXPECT_EQ(substituteArgs("${@:1:1}", {"$2", "z"}), "z");
  // $1 yields $@, which becomes both arguments joined; the $@ inside that result stays.
  EXPECT_EQ(substituteArgs("$1", {"$@", "z"}), "$@ z");
  PromptTemplate promptTemplate;
  promptTemplate.body = "Review $1 for $ARGUMENTS";
  EXPECT_EQ(expandPromptTemplate(promptTemplate, {"x.cpp"}), "Review x.cpp for x.cpp");
}

TEST(ExpandSkillCommand, WrapsBodyAndAppendsInstructions) {
  Skill skill;
  skill.name = "pdf";
  skill.path = "/home/u/.brivel/skills/pdf/SKILL.md";
  skill.body = "Use <tools> & \"things\".";
  const std::string block =
      "<skill name=\"pdf\" location=\"/home/u/.brivel/skills/pdf/SKILL.md\">\n"
      "References are relative to /home/u/.brivel/skills/pdf.\n\n"
      "Use <tools> & \"things\".\n</skill>";
  EXPECT_EQ(expandSkillCommand(skill), block);
  EXPECT_EQ(expandSkillCommand(skill, ""), block);
  EXPECT_EQ(expandSkillCommand(skill, " \n\t "), block);
  // Blank instructions count as none, but others keep their own spaces and line feed.
  EXPECT_EQ(expandSkillCommand(skill, "  focus on tables\n"), block + "\n\n  focus on tables\n");
}

TEST(ExpandSkillCommand, ASkillUnderTheRootIsRelativeToTheRoot) {
  Skill skill;
  skill.name = "top";
  // The parent here is the root itself, so the reference folder must be / and not empty.
  skill.path = "/SKILL.md";
  skill.body = "b";
  EXPECT_EQ(
      expandSkillCommand(skill),
      "<skill name=\"top\" location=\"/SKILL.md\">\nReferences are relative to /.\n\nb\n</skill>");
}

}  // namespace
}  // namespace brivel::agent
