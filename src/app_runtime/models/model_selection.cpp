/*
 * Reads a stored model choice from a JSON object; both members are copied as plain text, without
 * checking the route.
 */
#include "app_runtime/models/model_selection.hpp"

#include "platform/json_coding.hpp"

namespace brivel::runtime {

void from_json(const Json& json, ModelSelection& selection) {
  platform::requireObject(json);
  selection.id = platform::required<std::string>(json, "id");
  selection.route = platform::required<std::string>(json, "route");
}

}  // namespace brivel::runtime
