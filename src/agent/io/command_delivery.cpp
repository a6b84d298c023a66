/*
 * Converts a delivery to and from its case name through one array, kDeliveryCases, which both
 * directions and the JSON reader share.
 */
#include "agent/io/command_delivery.hpp"

#include <array>
#include <cstddef>

#include "platform/json_coding.hpp"

namespace brivel::agent {

namespace {

// Declaration order of CommandDelivery.
constexpr std::array<std::string_view, 3> kDeliveryCases = {"interrupt", "enqueue", "passive"};

}  // namespace

std::string_view toString(CommandDelivery delivery) {
  return kDeliveryCases[static_cast<std::size_t>(delivery)];
}

std::optional<CommandDelivery> commandDeliveryFromString(std::string_view text) {
  for (std::size_t index = 0; index < kDeliveryCases.size(); ++index) {
    if (kDeliveryCases[index] == text) return static_cast<CommandDelivery>(index);
  }
  return std::nullopt;
}

void to_json(Json& json, CommandDelivery delivery) {
  json = platform::encodeCaseKeyed(toString(delivery));
}

void from_json(const Json& json, CommandDelivery& delivery) {
  const auto member = platform::decodeCaseKeyed(json, kDeliveryCases);
  // The dereference needs a name found in kDeliveryCases, which is why that same array is handed
  // to decodeCaseKeyed as the accepted names.
  delivery = *commandDeliveryFromString(member.name);
}

}  // namespace brivel::agent
