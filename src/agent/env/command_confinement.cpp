#include "agent/env/command_confinement.hpp"

#include "agent/config/paths.hpp"
#include "agent/provider/auth/cli/codex_cli_auth.hpp"
#include "agent/provider/auth/cli/gemini_cli_auth.hpp"

namespace brivel::agent {

std::string_view toString(ConfinementMechanism mechanism) noexcept {
  switch (mechanism) {
    case ConfinementMechanism::bubblewrap:
      return "bubblewrap";
    case ConfinementMechanism::landlock:
      return "landlock";
  }
  return "unknown";
}

std::vector<std::string> CommandConfinement::secretPaths(const std::filesystem::path& home) {
  return {
      Paths::globalDir(home).string(),
      CodexCLIAuth::defaultPath(home).parent_path().string(),
      GeminiCLIAuth::defaultPath(home).parent_path().string(),
      (home / ".local/share/keyrings").string(),
      (home / ".ssh").string(),
      (home / ".gnupg").string(),
      (home / ".netrc").string(),
      (home / ".git-credentials").string(),
  };
}

std::vector<std::string> CommandConfinement::withheldVariables() {
  return {"http_proxy",  "https_proxy",  "ftp_proxy",  "all_proxy",  "no_proxy",
          "HTTP_PROXY",  "HTTPS_PROXY",  "FTP_PROXY",  "ALL_PROXY",  "NO_PROXY",
          "DBUS_SESSION_BUS_ADDRESS", "DBUS_SYSTEM_BUS_ADDRESS", "SSH_AUTH_SOCK",
          "GPG_AGENT_INFO", "GNOME_KEYRING_CONTROL", "XDG_RUNTIME_DIR", "DISPLAY",
          "WAYLAND_DISPLAY", "SESSION_MANAGER", "BRIVEL_ACCESS_TOKEN", "*_API_KEY"};
}

}  // namespace brivel::agent
