/*
 * Gives RouteSpec its equality, its hash and its JSON form. Equality and hash go over the same
 * fields and must change together, since two equal specs have to produce the same hash. The JSON
 * writer and reader likewise share their member names, so what one writes the other can read back.
 */
#include "agent/ai/route.hpp"

#include <string_view>

#include "platform/json_coding.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::agent {

namespace {

constexpr std::size_t kHashMultiplier = 0x9e3779b97f4a7c15ULL;

// Folds one value into a running hash. The result depends on the order of the calls, so swapping
// the texts of two fields normally changes the hash; unsigned overflow simply wraps.
std::size_t combine(std::size_t seed, std::size_t value) {
  return (seed ^ value) * kHashMultiplier + (seed >> 7);
}

}  // namespace

bool operator==(const RouteSpec& left, const RouteSpec& right) {
  using platform::textEquals;
  return textEquals(left.route, right.route) &&
         textEquals(left.api, right.api) &&
         textEquals(left.baseUrl, right.baseUrl) &&
         textEquals(left.authProvider, right.authProvider) &&
         textEquals(left.headers, right.headers) &&
         textEquals(left.promptCaching, right.promptCaching) &&
         left.costReportedByServer == right.costReportedByServer;
}

std::size_t hashValue(const RouteSpec& spec) {
  using platform::textHash;
  std::size_t seed = 0;
  seed = combine(seed, textHash(spec.route));
  seed = combine(seed, textHash(spec.api));
  seed = combine(seed, textHash(spec.baseUrl));
  seed = combine(seed, textHash(spec.authProvider));
  // Entries are summed rather than chained: canonically equivalent keys can sort
  // differently byte by byte, and the hash must not depend on that order.
  std::size_t headers = spec.headers.size();
  // Key and value are combined before the sum, so exchanging the values of two headers still
  // changes the total, while the order of visiting does not.
  for (const auto& [key, value] : spec.headers) {
    headers += combine(textHash(key), textHash(value));
  }
  seed = combine(seed, headers);
  // Presence is mixed in before the text, which keeps an absent directive apart from an empty one,
  // as equality does: absent folds in 0 alone, empty folds in 1 and then the hash of the empty
  // text.
  seed = combine(seed, spec.promptCaching.has_value() ? 1 : 0);
  if (spec.promptCaching) seed = combine(seed, textHash(*spec.promptCaching));
  return combine(seed, spec.costReportedByServer ? 1 : 0);
}

void to_json(Json& json, const RouteSpec& spec) {
  json = Json::object();
  platform::set(json, "route", spec.route);
  platform::set(json, "api", spec.api);
  platform::set(json, "baseUrl", spec.baseUrl);
  platform::set(json, "authProvider", spec.authProvider);
  platform::set(json, "headers", spec.headers);
  platform::setIfPresent(json, "promptCaching", spec.promptCaching);
  platform::set(json, "costReportedByServer", spec.costReportedByServer);
}

// Fields are assigned one after another, so a failure partway leaves the earlier ones already
// overwritten.
void from_json(const Json& json, RouteSpec& spec) {
  platform::requireObject(json);
  spec.route = platform::required<std::string>(json, "route");
  spec.api = platform::required<std::string>(json, "api");
  spec.baseUrl = platform::required<std::string>(json, "baseUrl");
  spec.authProvider = platform::required<std::string>(json, "authProvider");
  spec.headers = platform::required<std::map<std::string, std::string>>(json, "headers");
  spec.promptCaching = platform::optional<std::string>(json, "promptCaching");
  spec.costReportedByServer = platform::required<bool>(json, "costReportedByServer");
}

}  // namespace brivel::agent
