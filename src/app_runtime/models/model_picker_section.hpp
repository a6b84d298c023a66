#pragma once

#include <string>
#include <vector>

#include "app_runtime/models/available_model.hpp"

namespace brivel::runtime {

/// One titled group of the model picker: "current", "favorites" or "vendor:<vendor>".
struct ModelPickerSection {
  std::string id{};
  std::string title{};
  std::vector<AvailableModel> models{};

  bool operator==(const ModelPickerSection&) const = default;
};

}  // namespace brivel::runtime
