#include "agent/session/direct_json_value_encoding.hpp"

#include <cstdint>
#include <type_traits>
#include <variant>

#include "agent/session/json_object_writer.hpp"

namespace brivel::agent {

void appendJSONValueDirectly(std::string& out, const JSONValue& value) {
  std::visit(
      [&out](const auto& payload) {
        using T = std::decay_t<decltype(payload)>;
        if constexpr (std::is_same_v<T, JSONValue::Null>) {
          out += "null";
        } else if constexpr (std::is_same_v<T, bool>) {
          out += payload ? "true" : "false";
        } else if constexpr (std::is_same_v<T, int64_t>) {
          out += std::to_string(payload);
        } else if constexpr (std::is_same_v<T, double>) {
          // The document's own form ("3.0", "1e-07") and its refusal of a non-finite number.
          history_coding::appendDocument(out, Json(payload));
        } else if constexpr (std::is_same_v<T, std::string>) {
          history_coding::appendString(out, payload);
        } else if constexpr (std::is_same_v<T, JSONValue::Array>) {
          history_coding::appendArray(out, payload, appendJSONValueDirectly);
        } else {
          // A map's order is the byte order of its keys, the order the document sorts them to.
          history_coding::JsonObjectWriter object(out);
          for (const auto& [key, member] : payload)
            appendJSONValueDirectly(object.key(key), member);
        }
      },
      value.storage());
}

}  // namespace brivel::agent
