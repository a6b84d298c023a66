#include "chat/view/text_row_action.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace brivel::chat {

bool canOpenFromTranscript(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  std::string scheme(url.substr(0, colon));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const auto rest = url.substr(colon + 1);
  if (scheme == "mailto") return !rest.empty();
  const bool web = scheme == "http" || scheme == "https";
  return web && rest.size() > 2 && rest.substr(0, 2) == "//";
}

}  // namespace brivel::chat
