#pragma once

#include <memory>
#include <vector>

#include "agent/loop/agent_tool.hpp"

namespace brivel::agent {

class ImageCodec;

/// The built-in tools the app offers the model, in the order they are offered: bash, read,
/// write, edit. Each call makes a fresh list; the tools are immutable and may be shared.
class PosixToolset {
 public:
  /// `imageCodec` (may be null) is handed to the read tool.
  explicit PosixToolset(std::shared_ptr<const ImageCodec> imageCodec = nullptr);

  [[nodiscard]] std::vector<std::shared_ptr<const AgentTool>> makeTools() const;

 private:
  std::shared_ptr<const ImageCodec> imageCodec_;
};

}  // namespace brivel::agent
