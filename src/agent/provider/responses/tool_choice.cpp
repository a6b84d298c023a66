/*
 * Maps each tool choice to its wire word, which the JSON writer stores as a bare string.
 */
#include "agent/provider/responses/tool_choice.hpp"

#include <cassert>
#include <nlohmann/json.hpp>

namespace brivel::agent {

std::string_view toString(ToolChoice choice) {
  switch (choice) {
    case ToolChoice::automatic:
      return "auto";
    case ToolChoice::none:
      return "none";
    case ToolChoice::required:
      return "required";
  }
  // Only a value outside the enumerators gets here; with NDEBUG defined it yields "auto".
  assert(false && "unhandled ToolChoice");
  return "auto";
}

void to_json(Json& json, ToolChoice choice) { json = toString(choice); }

}  // namespace brivel::agent
