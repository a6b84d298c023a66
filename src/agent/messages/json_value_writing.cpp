/*
 * Turns a JSONValue into JSON text by visiting the alternative it holds and calling itself for the
 * elements of arrays and the members of objects. Everything is appended to the one string passed
 * in, with no spaces or line breaks between tokens. The solidus choice goes down unchanged, so
 * nested keys and strings are escaped alike. When a nested number makes it throw, the text
 * appended up to then stays in the string.
 */
#include "agent/messages/json_value_writing.hpp"

#include <cstdint>
#include <type_traits>
#include <utility>
#include <variant>

#include "platform/json_coding.hpp"

namespace brivel::agent {

void appendJSONValue(std::string& out, const JSONValue& value, platform::JsonSolidus solidus) {
  std::visit(
      [&out, solidus](const auto& payload) {
        using T = std::decay_t<decltype(payload)>;
        if constexpr (std::is_same_v<T, JSONValue::Null>) {
          out += "null";
        } else if constexpr (std::is_same_v<T, bool>) {
          out += payload ? "true" : "false";
        } else if constexpr (std::is_same_v<T, int64_t>) {
          // Integers have their own branch so that 3 is written "3" and not "3.0".
          out += std::to_string(payload);
        } else if constexpr (std::is_same_v<T, double>) {
          platform::appendJsonNumber(out, payload);
        } else if constexpr (std::is_same_v<T, std::string>) {
          platform::appendJsonString(out, payload, solidus);
        } else if constexpr (std::is_same_v<T, JSONValue::Array>) {
          out.push_back('[');
          for (std::size_t index = 0; index < payload.size(); ++index) {
            // The comma goes before an element, so an empty array gives "[]".
            if (index > 0) out.push_back(',');
            appendJSONValue(out, payload[index], solidus);
          }
          out.push_back(']');
        } else {
          // A map keeps its keys in byte order, the order the document sorts them to.
          out.push_back('{');
          bool isFirst = true;
          for (const auto& [key, member] : payload) {
            // The exchange returns the old flag and clears it, so the first member alone gets no
            // comma.
            if (!std::exchange(isFirst, false)) out.push_back(',');
            platform::appendJsonString(out, key, solidus);
            out.push_back(':');
            appendJSONValue(out, member, solidus);
          }
          out.push_back('}');
        }
      },
      value.storage());
}

}  // namespace brivel::agent
