#pragma once

#include <string>
#include <vector>

namespace brivel::agent {

/// One run of lines of a line diff: lines both texts share, or lines only one of them has.
/// Lines carry no line ends. A plain value.
struct DiffPart {
  enum class Kind { context, added, removed };

  Kind kind = Kind::context;
  std::vector<std::string> lines;

  bool operator==(const DiffPart&) const = default;
};

}  // namespace brivel::agent
