/*
 * Builds the prompt text for a skill by formatting its name, path and body into one block, with
 * the folder cut from the path by plain string search, so the file system is not touched.
 */
#include "agent/resources/expand_skill_command.hpp"

#include <fmt/format.h>

#include "platform/unicode_text.hpp"

namespace brivel::agent {

std::string expandSkillCommand(const Skill& skill,
                               const std::optional<std::string>& additionalInstructions) {
  // A skill file right under the root still has a folder its references are relative to.
  const auto slash = skill.path.rfind('/');
  // "/skills/a/b.md" gives "/skills/a", "/b.md" gives "/", and a path without a slash gives an
  // empty folder.
  const std::string directory = slash == std::string::npos ? std::string()
                                : slash == 0               ? std::string("/")
                                                           : skill.path.substr(0, slash);
  std::string block = fmt::format(
      "<skill name=\"{}\" location=\"{}\">\nReferences are relative to {}.\n\n{}\n</skill>",
      skill.name, skill.path, directory, skill.body);
  // Trimming serves only this test; the instructions are appended with their own blanks intact.
  if (!additionalInstructions || platform::trimWhitespace(*additionalInstructions).empty()) {
    return block;
  }
  return block + "\n\n" + *additionalInstructions;
}

}  // namespace brivel::agent
