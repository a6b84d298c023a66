#include "app/core/api_key_provider_style.hpp"

namespace brivel::app {

SRGBColor tint(runtime::APIKeyProvider provider) {
  switch (provider) {
    case runtime::APIKeyProvider::anthropic:
      return {0.84, 0.42, 0.27};
    case runtime::APIKeyProvider::openai:
      return {0.10, 0.62, 0.46};
    case runtime::APIKeyProvider::google:
      return {0.26, 0.52, 0.96};
    case runtime::APIKeyProvider::openrouter:
      return {0.55, 0.40, 0.85};
  }
  return {};
}

std::string_view placeholder(runtime::APIKeyProvider provider) {
  switch (provider) {
    case runtime::APIKeyProvider::anthropic:
      return "sk-ant-…";
    case runtime::APIKeyProvider::openai:
      return "sk-…";
    case runtime::APIKeyProvider::google:
      return "AIza…";
    case runtime::APIKeyProvider::openrouter:
      return "sk-or-…";
  }
  return "";
}

}  // namespace brivel::app
