#include "agent/messages/json_value.hpp"

#include "platform/json_coding.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::agent {

bool operator==(const JSONValue& left, const JSONValue& right) {
  const auto* leftText = left.getIf<std::string>();
  const auto* rightText = right.getIf<std::string>();
  if (leftText != nullptr && rightText != nullptr) {
    return platform::textEquals(*leftText, *rightText);
  }
  return left.storage() == right.storage();
}

void to_json(Json& json, const JSONValue& value) {
  std::visit(
      [&json](const auto& payload) {
        using T = std::decay_t<decltype(payload)>;
        if constexpr (std::is_same_v<T, JSONValue::Null>) {
          json = nullptr;
        } else if constexpr (std::is_same_v<T, JSONValue::Array>) {
          json = Json::array();
          for (const auto& element : payload) {
            Json encoded;
            to_json(encoded, element);
            json.push_back(std::move(encoded));
          }
        } else if constexpr (std::is_same_v<T, JSONValue::Object>) {
          json = Json::object();
          for (const auto& [key, element] : payload) to_json(json[key], element);
        } else {
          json = platform::encode(payload);
        }
      },
      value.storage());
}

void from_json(const Json& json, JSONValue& value) {
  switch (json.type()) {
    case Json::value_t::null:
      value = JSONValue();
      return;
    case Json::value_t::boolean:
      value = JSONValue(json.get<bool>());
      return;
    case Json::value_t::number_integer:
      value = JSONValue(json.get<int64_t>());
      return;
    case Json::value_t::number_unsigned: {
      const auto number = json.get<uint64_t>();
      if (number <= static_cast<uint64_t>(INT64_MAX)) {
        value = JSONValue(static_cast<int64_t>(number));
      } else {
        value = JSONValue(json.get<double>());
      }
      return;
    }
    case Json::value_t::number_float:
      value = JSONValue(json.get<double>());
      return;
    case Json::value_t::string:
      value = JSONValue(json.get<std::string>());
      return;
    case Json::value_t::array: {
      JSONValue::Array elements;
      elements.reserve(json.size());
      for (std::size_t index = 0; index < json.size(); ++index) {
        try {
          from_json(json[index], elements.emplace_back());
        } catch (const platform::JsonDecodingError& error) {
          throw error.within("[" + std::to_string(index) + "]");
        }
      }
      value = JSONValue(std::move(elements));
      return;
    }
    case Json::value_t::object: {
      JSONValue::Object members;
      for (const auto& [key, member] : json.items()) {
        JSONValue decoded;
        try {
          from_json(member, decoded);
        } catch (const platform::JsonDecodingError& error) {
          throw error.within(key);
        }
        members.emplace(key, std::move(decoded));
      }
      value = JSONValue(std::move(members));
      return;
    }
    case Json::value_t::binary:
    case Json::value_t::discarded:
      break;
  }
  throw platform::JsonDecodingError::dataCorrupted("Unrecognised JSON value");
}

}  // namespace brivel::agent
