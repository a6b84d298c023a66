#pragma once

#include <string>

#include "agent/ai/stream_fn.hpp"

namespace brivel::agent {

struct Context;
struct Model;
struct StreamOptions;

/// Speaks one wire API: turns one model request into the reply's event stream. Registered in
/// the StreamRegistry under `api()`, which must not change while registered. Implementations
/// are shared (std::shared_ptr) and must allow stream() to be called from many threads at once.
class StreamProvider {
 public:
  virtual ~StreamProvider() = default;

  /// The identifier of the wire API ("anthropic-messages", ...), matched exactly against
  /// Model::api.
  [[nodiscard]] virtual std::string api() const = 0;

  /// Starts the request and gives its event stream at once. Throws AgentError when no stream
  /// can exist; failures once events flow end the stream instead.
  [[nodiscard]] virtual AssistantMessageStream stream(const Model& model, const Context& context,
                                                      const StreamOptions& options) = 0;
};

}  // namespace brivel::agent
