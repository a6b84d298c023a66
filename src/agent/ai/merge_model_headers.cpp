/*
 * Builds one request header list from two maps, keeping the provider's order and putting the
 * model's new names after it.
 */
#include "agent/ai/merge_model_headers.hpp"

#include "platform/unicode_case.hpp"

namespace brivel::agent {

std::vector<platform::HttpHeader> mergeModelHeaders(
    const std::map<std::string, std::string>& extra,
    const std::optional<std::map<std::string, std::string>>& fromModel) {
  std::vector<platform::HttpHeader> headers;
  for (const auto& [name, value] : extra) headers.push_back({name, value});
  if (!fromModel) return headers;
  for (const auto& [name, value] : *fromModel) {
    bool isReplaced = false;
    // The scan goes on past a match, so no provider value survives: with "X-A" and "x-a" in
    // `extra`, a model's "X-a" overwrites both.
    for (auto& header : headers) {
      if (!platform::equalsIgnoringAsciiCase(header.name, name)) continue;
      header = {name, value};
      isReplaced = true;
    }
    if (!isReplaced) headers.push_back({name, value});
  }
  return headers;
}

}  // namespace brivel::agent
