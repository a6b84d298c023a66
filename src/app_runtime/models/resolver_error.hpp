#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace brivel::runtime {

/// A model selection that cannot be resolved; what() is the user's text.
class ResolverError final : public std::runtime_error {
 public:
  enum class Kind { unknownRoute, unsafeEndpoint };

  /// "Unknown route: <route>".
  static ResolverError unknownRoute(std::string_view route);
  /// "The custom endpoint of <route> is refused: a key goes only over https, or over http to
  /// this computer." The endpoint itself is not quoted: it may carry credentials.
  static ResolverError unsafeEndpoint(std::string_view route);

  [[nodiscard]] Kind kind() const noexcept { return kind_; }
  [[nodiscard]] const std::string& route() const noexcept { return route_; }

 private:
  ResolverError(Kind kind, std::string route, const std::string& text);

  Kind kind_;
  std::string route_;
};

}  // namespace brivel::runtime
