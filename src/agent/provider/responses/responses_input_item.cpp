/*
 * Visits the item's variant and encodes whichever payload it holds, adding no wrapper.
 */
#include "agent/provider/responses/responses_input_item.hpp"

#include "platform/json_coding.hpp"

namespace brivel::agent {

void to_json(Json& json, const ResponsesInputItem& item) {
  std::visit([&json](const auto& payload) { json = platform::encode(payload); }, item.storage());
}

}  // namespace brivel::agent
