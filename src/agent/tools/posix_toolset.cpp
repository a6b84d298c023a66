/*
 * Keeps one image codec and hands it to the ReadTool of each list it makes, so separate lists
 * share the codec, while the other three tools take nothing from here.
 */
#include "agent/tools/posix_toolset.hpp"

#include <utility>

#include "agent/tools/bash_tool.hpp"
#include "agent/tools/edit_tool.hpp"
#include "agent/tools/image_codec.hpp"
#include "agent/tools/read_tool.hpp"
#include "agent/tools/write_tool.hpp"

namespace brivel::agent {

PosixToolset::PosixToolset(std::shared_ptr<const ImageCodec> imageCodec)
    : imageCodec_(std::move(imageCodec)) {}

std::vector<std::shared_ptr<const AgentTool>> PosixToolset::makeTools() const {
  return {std::make_shared<BashTool>(), std::make_shared<ReadTool>(imageCodec_),
          std::make_shared<WriteTool>(), std::make_shared<EditTool>()};
}

}  // namespace brivel::agent
