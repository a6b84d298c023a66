/*
 * Converts transports to and from their stored text. toString() holds the only table of texts;
 * parsing and both JSON functions go through it.
 */
#include "agent/ai/transport.hpp"

#include <string>

#include "platform/json_coding.hpp"

namespace brivel::agent {

std::string_view toString(Transport value) {
  switch (value) {
    case Transport::sse:
      return "sse";
    case Transport::websocket:
      return "websocket";
    case Transport::websocketCached:
      return "websocket-cached";
    case Transport::automatic:
      return "auto";
  }
  // Reached only by a value that is no enumerator, such as one made by a cast.
  return "sse";
}

std::optional<Transport> transportFromString(std::string_view text) {
  // A new case must join this list too, or its text could be written but not read back.
  for (const auto value :
       {Transport::sse, Transport::websocket, Transport::websocketCached, Transport::automatic}) {
    if (text == toString(value)) return value;
  }
  return std::nullopt;
}

void to_json(Json& json, Transport value) { json = std::string(toString(value)); }

void from_json(const Json& json, Transport& value) {
  const auto text = platform::decodeString(json);
  const auto parsed = transportFromString(text);
  if (!parsed) platform::throwUnknownCase("Transport", text);
  value = *parsed;
}

}  // namespace brivel::agent
