/*
 * Normalises model ids and base URLs by narrowing the view and copying what remains.
 */
#include "agent/provider/gemini/gemini_wire_model.hpp"

namespace brivel::agent {

std::string geminiWireModelId(std::string_view modelId) {
  constexpr std::string_view kPrefix = "google/";
  // Removes one prefix at most: "google/google/x" becomes "google/x".
  if (modelId.starts_with(kPrefix)) modelId.remove_prefix(kPrefix.size());
  return std::string(modelId);
}

std::string geminiTrimmedBaseUrl(std::string_view baseUrl) {
  while (baseUrl.ends_with('/')) baseUrl.remove_suffix(1);
  return std::string(baseUrl);
}

}  // namespace brivel::agent
