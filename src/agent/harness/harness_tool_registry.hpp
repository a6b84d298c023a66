#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "agent/harness/agent_extension.hpp"
#include "agent/loop/agent_tool.hpp"

namespace brivel::agent {

/// A harness's tools by name, built once after its extensions are activated: the tools of
/// every extension, extension by extension in list order, then the harness's own tools. A tool
/// replaces an earlier one of the same name, so the harness's own tool wins over an
/// extension's and a later extension's over an earlier one's. Immutable once built; any
/// thread may read it.
class HarnessToolRegistry {
 public:
  HarnessToolRegistry(const std::vector<std::shared_ptr<AgentExtension>>& extensions,
                      const std::vector<std::shared_ptr<const AgentTool>>& baseTools);

  /// Every registered name, in ascending order.
  [[nodiscard]] std::vector<std::string> names() const;
  /// The tool of each of `names` in that order, leaving out names no tool has: an active name
  /// nobody offers stays in the harness's state but gives the core no tool.
  [[nodiscard]] std::vector<std::shared_ptr<const AgentTool>> toolsNamed(
      const std::vector<std::string>& names) const;

 private:
  void add(const std::shared_ptr<const AgentTool>& tool);

  std::map<std::string, std::shared_ptr<const AgentTool>> tools_;
};

}  // namespace brivel::agent
