#include "agent/session/session_info_entry.hpp"

#include <array>
#include <cstddef>

#include "agent/session/session_entry_fields.hpp"

namespace brivel::agent {
namespace {

// The UTF-8 forms of the tab and of every character of Unicode category Zs. The category is
// closed for new assignments in practice, so a table is simpler than a Unicode database.
constexpr std::array<std::string_view, 18> kTrimmedCharacters = {
    "\t",           " ",            "\u00A0",       "\u1680",       "\u2000",
    "\u2001",       "\u2002",       "\u2003",       "\u2004",       "\u2005",
    "\u2006",       "\u2007",       "\u2008",       "\u2009",       "\u200A",
    "\u202F",       "\u205F",       "\u3000"};

std::size_t trimmedPrefixLength(std::string_view text) {
  for (const auto character : kTrimmedCharacters) {
    if (text.starts_with(character)) return character.size();
  }
  return 0;
}

std::size_t trimmedSuffixLength(std::string_view text) {
  for (const auto character : kTrimmedCharacters) {
    if (text.ends_with(character)) return character.size();
  }
  return 0;
}

}  // namespace

std::string trimSessionName(std::string_view name) {
  while (const auto length = trimmedPrefixLength(name)) name.remove_prefix(length);
  while (const auto length = trimmedSuffixLength(name)) name.remove_suffix(length);
  return std::string(name);
}

void to_json(Json& json, const SessionInfoEntry& entry) {
  if (!json.is_object()) json = Json::object();
  session_entry_fields::write(json, entry);
  platform::setIfPresent(json, "name", entry.name);
}

void from_json(const Json& json, SessionInfoEntry& entry) {
  session_entry_fields::read(json, entry);
  entry.name = platform::optional<std::string>(json, "name");
}

}  // namespace brivel::agent
