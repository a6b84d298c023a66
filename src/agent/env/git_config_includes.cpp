#include "agent/env/git_config_includes.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>
#include <set>
#include <system_error>

#include "agent/env/workspace_git_metadata.hpp"
#include "platform/file/file_contents.hpp"

namespace brivel::agent {

namespace {

namespace fs = std::filesystem;

std::string lowered(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool isKeyCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-'; }

/// Reads a config file's text the way git does, only as far as includes need: sections,
/// keys, and values with their quotes, escapes, comments and continued lines.
class ConfigReader {
 public:
  explicit ConfigReader(std::string_view text) : text_(text) {}

  std::vector<std::string> includePaths() {
    std::vector<std::string> paths;
    while (position_ < text_.size()) {
      const char c = text_[position_];
      if (c == '\n' || std::isspace(static_cast<unsigned char>(c)) != 0) {
        ++position_;
      } else if (c == '#' || c == ';') {
        skipLine();
      } else if (c == '[') {
        readSection();
      } else if (isKeyCharacter(c)) {
        auto key = readKey();
        auto value = readValue();
        if (value && lowered(key) == "path" && isIncludeSection()) paths.push_back(*value);
      } else {
        skipLine();  // Git refuses such a file; nothing in it counts.
      }
    }
    return paths;
  }

 private:
  bool isIncludeSection() const {
    return (section_ == "include" && !hasSubsection_) ||
           (section_ == "includeif" && hasSubsection_);
  }

  void skipLine() {
    const auto end = text_.find('\n', position_);
    position_ = end == std::string_view::npos ? text_.size() : end + 1;
  }

  // `[name]`, `[name "subsection"]` or the older `[name.subsection]`.
  void readSection() {
    ++position_;
    std::string name;
    while (position_ < text_.size() &&
           (isKeyCharacter(text_[position_]) || text_[position_] == '.')) {
      name.push_back(text_[position_++]);
    }
    const auto dot = name.find('.');
    hasSubsection_ = dot != std::string::npos;
    section_ = lowered(name.substr(0, dot));
    while (position_ < text_.size() && text_[position_] != ']' && text_[position_] != '\n') {
      if (text_[position_] == '"') hasSubsection_ = true;
      if (text_[position_] == '\\') ++position_;
      ++position_;
    }
    if (position_ < text_.size() && text_[position_] == ']') {
      ++position_;
    } else {
      section_.clear();  // An unclosed header: git refuses the file.
    }
  }

  std::string readKey() {
    std::string key;
    while (position_ < text_.size() && isKeyCharacter(text_[position_])) {
      key.push_back(text_[position_++]);
    }
    return key;
  }

  // The value after `=`, or nothing for a key without one (a boolean, never a path).
  std::optional<std::string> readValue() {
    while (position_ < text_.size() && (text_[position_] == ' ' || text_[position_] == '\t')) {
      ++position_;
    }
    if (position_ >= text_.size() || text_[position_] != '=') {
      skipLine();
      return std::nullopt;
    }
    ++position_;
    std::string value;
    std::size_t pendingSpaces = 0;
    bool isQuoted = false;
    while (position_ < text_.size()) {
      const char c = text_[position_++];
      if (c == '\n') {
        if (isQuoted) return std::nullopt;  // Git refuses an unclosed quote.
        break;
      }
      if (!isQuoted && (c == '#' || c == ';')) {
        skipLine();
        break;
      }
      if (!isQuoted && std::isspace(static_cast<unsigned char>(c)) != 0) {
        if (!value.empty()) ++pendingSpaces;
        continue;
      }
      value.append(pendingSpaces, ' ');
      pendingSpaces = 0;
      if (c == '"') {
        isQuoted = !isQuoted;
        continue;
      }
      if (c != '\\') {
        value.push_back(c);
        continue;
      }
      if (position_ >= text_.size()) break;
      const char escaped = text_[position_++];
      switch (escaped) {
        case '\n':
          break;  // A continued line.
        case 'n':
          value.push_back('\n');
          break;
        case 't':
          value.push_back('\t');
          break;
        case 'b':
          value.push_back('\b');
          break;
        case '"':
        case '\\':
          value.push_back(escaped);
          break;
        default:
          return std::nullopt;  // Git refuses an unknown escape.
      }
    }
    return value;
  }

  std::string_view text_;
  std::size_t position_ = 0;
  std::string section_;
  bool hasSubsection_ = false;
};

/// Where git looks for an include `path` written in `config`: `~/` is the home folder, and a
/// relative path is taken from the including file's folder. Nothing for the forms this side
/// cannot resolve (another user's home, git's install prefix).
std::optional<fs::path> resolved(const std::string& path, const fs::path& config,
                                 const fs::path& home) {
  if (path.empty()) return std::nullopt;
  fs::path full;
  if (path == "~" || path.starts_with("~/")) {
    full = home / path.substr(std::min<std::size_t>(path.size(), 2));
  } else if (path.starts_with("~") || path.starts_with("%(prefix)/")) {
    return std::nullopt;
  } else if (path.front() == '/') {
    full = path;
  } else {
    full = config.parent_path() / path;
  }
  return full.lexically_normal();
}

std::optional<std::string> configText(const fs::path& file) {
  try {
    return platform::readFileIfExists(file, GitConfigIncludes::kMaxFileBytes);
  } catch (const fs::filesystem_error&) {
    return std::nullopt;  // Unreadable, or too big for a config: git reads nothing there either.
  }
}

}  // namespace

std::vector<std::string> GitConfigIncludes::pathsIn(std::string_view text) {
  return ConfigReader(text).includePaths();
}

std::vector<std::string> GitConfigIncludes::includedBy(const std::vector<std::string>& configs,
                                                       const fs::path& home) {
  std::vector<std::string> included;
  std::set<std::string> seen(configs.begin(), configs.end());
  std::vector<std::pair<fs::path, int>> pending;
  for (const auto& config : configs) pending.emplace_back(config, 0);
  while (!pending.empty() && included.size() < kMaxFiles) {
    const auto [config, depth] = pending.back();
    pending.pop_back();
    if (depth >= kMaxDepth) continue;
    const auto text = configText(config);
    if (!text) continue;
    for (const auto& path : pathsIn(*text)) {
      const auto file = resolved(path, config, home);
      if (!file || !seen.insert(file->string()).second) continue;
      included.push_back(file->string());
      pending.emplace_back(*file, depth + 1);
    }
  }
  if (included.size() > kMaxFiles) included.resize(kMaxFiles);
  return included;
}

std::vector<std::string> GitConfigIncludes::globalConfigs(const fs::path& home) {
  std::vector<std::string> configs;
  if (const char* global = std::getenv("GIT_CONFIG_GLOBAL");
      global != nullptr && global[0] == '/') {
    configs.emplace_back(global);
  }
  configs.push_back((home / ".gitconfig").string());
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const auto configHome = xdg != nullptr && xdg[0] == '/' ? fs::path(xdg) : home / ".config";
  configs.push_back((configHome / "git" / "config").string());
  return configs;
}

std::vector<std::string> GitConfigIncludes::of(const std::string& workspace, const fs::path& home) {
  auto configs = globalConfigs(home);
  for (const auto& path : WorkspaceGitMetadata::of(workspace).readOnlyPaths) {
    const auto name = fs::path(path).filename();
    if (name == "config" || name == "config.worktree") configs.push_back(path);
  }
  // A workspace inside a repository: that repository's config is out of reach, but what it
  // includes may lie in the workspace.
  for (auto folder = fs::path(workspace).parent_path(); folder.has_relative_path();
       folder = folder.parent_path()) {
    std::error_code error;
    if (fs::is_directory(folder / ".git", error)) {
      configs.push_back((folder / ".git" / "config").string());
      break;
    }
  }
  return includedBy(configs, home);
}

}  // namespace brivel::agent
