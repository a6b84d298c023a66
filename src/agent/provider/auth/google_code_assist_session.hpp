#pragma once

#include <string>

namespace brivel::agent {

/// The bearer token and cloud project of one Code Assist request.
struct GoogleCodeAssistSession {
  std::string accessToken;
  std::string projectID;

  bool operator==(const GoogleCodeAssistSession&) const = default;
};

}  // namespace brivel::agent
