#pragma once

#include <dlfcn.h>

namespace brivel::platform {

/// A shared library loaded when first needed rather than when the program starts (the
/// libraries it brings with it then cost nothing until then), through the loader's interface.
class DynamicLibrary {
 public:
  /// Opens the library at `path` (where the build found it), else `file` by the loader's search;
  /// null when neither loads.
  [[nodiscard]] static void* open(const char* path, const char* file) noexcept {
    void* handle = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
    return handle != nullptr ? handle : ::dlopen(file, RTLD_NOW | RTLD_LOCAL);
  }

  /// Points `function` at the symbol `name` of `handle` (or of what it loaded); false when it is
  /// missing.
  template <typename Function>
  static bool bind(void* handle, const char* name, Function& function) noexcept {
    function = reinterpret_cast<Function>(::dlsym(handle, name));
    return function != nullptr;
  }
};

}  // namespace brivel::platform
