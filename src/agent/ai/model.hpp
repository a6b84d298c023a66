#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// Everything the engine needs to call one model over one route: wire protocol, credential
/// provider, endpoint, capabilities, limits, prices and route extras. Travels with every model
/// call and is stored in model-change and model-call events. A plain value; nothing is
/// validated. A model known only by `id` and `provider` keeps every other default below.
struct Model {
  /// The model's prices in US dollars per million tokens.
  struct Cost {
    double input = 0;
    double output = 0;
    double cacheRead = 0;
    double cacheWrite = 0;

    bool operator==(const Cost&) const = default;
  };

  /// The model's identifier on its route.
  std::string id{};
  std::string name{};
  /// The wire protocol; the stream registry picks the provider registered under it.
  std::string api = "openai-responses";
  /// The credential provider asked for the request's key.
  std::string provider{};
  /// The API root; empty means the provider's own default root.
  std::string baseUrl{};
  bool reasoning = false;
  /// Accepted input kinds as lower-case words ("text", "image").
  std::vector<std::string> input = {"text"};
  /// Tokens; below 1 means unknown.
  int64_t contextWindow = 0;
  /// Most output tokens of one call; 0 means unknown.
  int64_t maxTokens = 0;
  Cost cost{};
  /// Extra request headers. Stored with the model in events, so never a credential.
  std::optional<std::map<std::string, std::string>> headers{};
  std::optional<std::string> promptCaching{};
  bool costReportedByServer = false;

  /// Every field equal; texts by canonical equivalence, `input` in order.
  friend bool operator==(const Model& left, const Model& right);
};

void to_json(Json& json, const Model::Cost& cost);
void from_json(const Json& json, Model::Cost& cost);
void to_json(Json& json, const Model& model);
/// Every member but "headers" and "promptCaching" is required; nothing is defaulted.
void from_json(const Json& json, Model& model);

}  // namespace brivel::agent
