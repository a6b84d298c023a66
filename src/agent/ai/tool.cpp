/*
 * Compares two tool definitions, name first, then description; the parameter schemas are compared
 * only when both texts match.
 */
#include "agent/ai/tool.hpp"

#include <string_view>

#include "platform/unicode_text.hpp"

namespace brivel::agent {

bool operator==(const Tool& left, const Tool& right) {
  return platform::textEquals(left.name, std::string_view(right.name)) &&
         platform::textEquals(left.description,
                              std::string_view(right.description)) &&
         left.parameters == right.parameters;
}

}  // namespace brivel::agent
