#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace brivel::agent {

/// Sets an environment variable to "1" (or unsets it) for its lifetime, as a helper run's
/// environment would, and restores what it held.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, bool isSet) : name_(name) {
    if (const char* value = std::getenv(name)) previous_ = value;
    if (isSet) {
      ::setenv(name, "1", 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedVariable() {
    if (previous_) {
      ::setenv(name_, previous_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> previous_;
};

}  // namespace brivel::agent
