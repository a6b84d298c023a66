/*
 * Joins and splits paths purely as text, so neither function can tell whether anything exists
 * there.
 */
#include "agent/tools/tool_path.hpp"

namespace brivel::agent {

std::string resolveToolPath(std::string_view path, std::string_view cwd) {
  if (!path.empty() && path.front() == '/') return std::string(path);
  std::string resolved(cwd);
  // An empty cwd gets the slash too, so "a.txt" becomes "/a.txt".
  if (resolved.empty() || resolved.back() != '/') resolved += '/';
  resolved += path;
  return resolved;
}

std::string parentOfToolPath(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  // Without this case "/a" would give an empty string.
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

}  // namespace brivel::agent
