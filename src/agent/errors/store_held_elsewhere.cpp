#include "agent/errors/store_held_elsewhere.hpp"

namespace brivel::agent {

std::string storeHeldElsewhereText(std::string_view store, std::string_view root) {
  return std::string(store) + " at " + std::string(root) +
         " is open in another Brivel window or process; it can be read here but not changed.";
}

}  // namespace brivel::agent
