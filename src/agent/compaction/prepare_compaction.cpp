#include "agent/compaction/prepare_compaction.hpp"

namespace brivel::agent {

// FIXME: the cut-point search and the file lists are not wired in yet; nothing is compacted.
std::optional<CompactionPreparation> prepareCompaction(const std::vector<SessionEntry>&,
                                                       const CompactionSettings&) {
  return std::nullopt;
}

}  // namespace brivel::agent
