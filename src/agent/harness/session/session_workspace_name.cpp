/*
 * Turns a path into a directory name in one pass over its bytes, so that "/a_b" gives "__a_ub".
 */
#include "agent/harness/session/session_workspace_name.hpp"

namespace brivel::agent {

std::string encodeWorkspaceName(std::string_view cwd) {
  if (cwd.empty()) return "_e";
  std::string name;
  // Room for eight escapes, as each adds one character; further ones only make the string grow.
  name.reserve(cwd.size() + 8);
  for (std::size_t index = 0; index < cwd.size(); ++index) {
    const char character = cwd[index];
    if (character == '/') {
      name += "__";
    } else if (character == '_') {
      name += "_u";
    } else if (character == ':') {
      name += "_c";
    } else if (character == '.' && index == 0) {
      name += "_d";
    } else {
      name += character;
    }
  }
  return name;
}

}  // namespace brivel::agent
