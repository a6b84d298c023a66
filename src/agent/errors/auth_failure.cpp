/*
 * Compares authentication failures and converts them to and from JSON keyed by case name. Writing
 * looks the name up by kind(); reading hands the same table to decodeCaseKeyed, then rebuilds the
 * value through the factories. The table, Kind and the variant's alternatives must keep one order,
 * or a failure would be stored under another case's name.
 */
#include "agent/errors/auth_failure.hpp"

#include <array>
#include <string_view>

#include "platform/json_coding.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::agent {
namespace {

// Indexed by AuthFailure::Kind.
constexpr std::array<std::string_view, 4> kAuthFailureCaseNames = {"missing", "expired", "rejected",
                                                                   "quota"};

Json authMessagePayload(const std::string& message) {
  auto payload = Json::object();
  platform::set(payload, "message", message);
  return payload;
}

}  // namespace

bool operator==(const AuthFailure::Rejected& left, const AuthFailure::Rejected& right) {
  return platform::textEquals(left.message, right.message);
}

bool operator==(const AuthFailure::Quota& left, const AuthFailure::Quota& right) {
  return platform::textEquals(left.message, right.message);
}

void to_json(Json& json, const AuthFailure& failure) {
  const auto name = kAuthFailureCaseNames[static_cast<std::size_t>(failure.kind())];
  if (const auto* rejected = failure.getIf<AuthFailure::Rejected>()) {
    json = platform::encodeCaseKeyed(name, authMessagePayload(rejected->message));
  } else if (const auto* quota = failure.getIf<AuthFailure::Quota>()) {
    json = platform::encodeCaseKeyed(name, authMessagePayload(quota->message));
  } else {
    // Missing and expired carry no data, so only the case name is passed.
    json = platform::encodeCaseKeyed(name);
  }
}

void from_json(const Json& json, AuthFailure& failure) {
  const auto member = platform::decodeCaseKeyed(json, kAuthFailureCaseNames);
  try {
    if (member.name == "missing") {
      failure = AuthFailure::missing();
    } else if (member.name == "expired") {
      failure = AuthFailure::expired();
    } else if (member.name == "rejected") {
      failure = AuthFailure::rejected(platform::required<std::string>(member.payload, "message"));
    } else {
      // Every name not tested above is read as quota, so a new entry in the table needs its own
      // branch.
      failure = AuthFailure::quota(platform::required<std::string>(member.payload, "message"));
    }
  } catch (const platform::JsonDecodingError& error) {
    // Adds the case name to the error from a payload read. The value is assigned only after its
    // message was read, so a failed read leaves the caller's failure as it was.
    throw error.within(member.name);
  }
}

}  // namespace brivel::agent
