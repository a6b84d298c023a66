/*
 * Builds the model picker's sections from the catalogue's models and a search query. The query is
 * cut into upper-cased tokens, and a model is kept when each token occurs somewhere in its own
 * upper-cased search text. The kept models are then laid out as the current one, the favorites and
 * one group per vendor. matches applies the same token test to a single model.
 */
#include "app_runtime/models/model_picker_presentation.hpp"

#include <algorithm>
#include <map>

#include "app_runtime/models/reasoning_level_choices.hpp"
#include "platform/unicode_case.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::runtime {
namespace {

// Case-insensitive containment compares upper-cased texts; catalogue texts are nearly always
// ASCII, which skips the Unicode tables.
std::string foldForPickerSearch(std::string_view text) {
  const bool isAscii = std::all_of(text.begin(), text.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (!isAscii) return platform::toUppercase(text);
  std::string folded(text);
  for (auto& c : folded) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return folded;
}

// Reads the length from the lead byte, cut to what is left: 0xE2 means 3, but 2 when only two
// bytes remain. A stray continuation byte counts as 1, so the result is at least 1 and the
// caller's loop moves on. `position` must be inside the text.
std::size_t utf8SequenceLengthAt(std::string_view text, std::size_t position) {
  const auto lead = static_cast<unsigned char>(text[position]);
  std::size_t length = 1;
  if (lead >= 0xF0) {
    length = 4;
  } else if (lead >= 0xE0) {
    length = 3;
  } else if (lead >= 0xC0) {
    length = 2;
  }
  return std::min(length, text.size() - position);
}

// Tokens are separated by any white-space character, Unicode spaces and line breaks included:
// a character is one exactly when trimming it leaves nothing.
std::vector<std::string> pickerQueryTokens(std::string_view query) {
  std::vector<std::string> tokens;
  std::size_t tokenStart = 0;
  std::size_t position = 0;
  const auto endToken = [&](std::size_t end) {
    // Empty runs are skipped, so two spaces in a row or a leading one add no empty token.
    if (end > tokenStart) {
      tokens.push_back(foldForPickerSearch(query.substr(tokenStart, end - tokenStart)));
    }
  };
  while (position < query.size()) {
    const auto length = utf8SequenceLengthAt(query, position);
    const auto next = position + length;
    if (platform::trimWhitespace(query.substr(position, length)).empty()) {
      endToken(position);
      tokenStart = next;
    }
    position = next;
  }
  // The last token has no separator after it and is closed here.
  endToken(query.size());
  return tokens;
}

// The spaces between fields keep a token, which holds no white space, from matching across the end
// of one field and the start of the next. The text must be folded in the same way as the tokens.
std::string pickerSearchText(const AvailableModel& model) {
  std::string text = model.displayLabel();
  text += ' ';
  text += model.label;
  text += ' ';
  text += model.modelId;
  text += ' ';
  text += model.vendor;
  text += ' ';
  text += model.provider;
  text += ' ';
  for (std::size_t index = 0; index < model.routes.size(); ++index) {
    if (index > 0) text += ' ';
    text += model.routes[index].route;
  }
  text += ' ';
  for (std::size_t index = 0; index < model.reasoning.size(); ++index) {
    if (index > 0) text += ' ';
    text += label(model.reasoning[index]);
  }
  return foldForPickerSearch(text);
}

// Tokens may match in any order and in different fields. A query of white space alone gives no
// tokens and keeps every model.
bool containsEveryToken(const AvailableModel& model, const std::vector<std::string>& tokens) {
  if (tokens.empty()) return true;
  const auto text = pickerSearchText(model);
  return std::all_of(tokens.begin(), tokens.end(), [&](const std::string& token) {
    return text.find(token) != std::string::npos;
  });
}

}  // namespace

bool ModelPickerPresentation::matches(const AvailableModel& model, std::string_view query) {
  if (query.empty()) return true;
  return containsEveryToken(model, pickerQueryTokens(query));
}

std::vector<ModelPickerSection> ModelPickerPresentation::sections(
    const std::vector<AvailableModel>& models, std::string_view query,
    const std::vector<std::string>& favoriteKeys,
    const std::optional<ModelSelection>& selectedModel) {
  const auto trimmed = platform::trimWhitespace(query);
  const auto tokens = pickerQueryTokens(trimmed);
  // These point into `models`; the sections receive copies.
  std::vector<const AvailableModel*> kept;
  for (const auto& model : models) {
    if (containsEveryToken(model, tokens)) kept.push_back(&model);
  }
  if (kept.empty()) return {};

  std::vector<ModelPickerSection> result;
  const AvailableModel* current = nullptr;
  // The current model gets its own section only while nothing is searched for, and only if it is
  // not a favorite, since it would then be shown twice near the top.
  if (trimmed.empty() && selectedModel) {
    const auto found = std::find_if(kept.begin(), kept.end(), [&](const AvailableModel* model) {
      return model->matches(selectedModel);
    });
    const bool isFavorite =
        found != kept.end() &&
        std::find(favoriteKeys.begin(), favoriteKeys.end(), (*found)->id()) != favoriteKeys.end();
    if (found != kept.end() && !isFavorite) {
      current = *found;
      result.push_back({"current", "Current", {*current}});
    }
  }

  ModelPickerSection favorites{"favorites", "Favorites", {}};
  // Walking the keys rather than the models keeps the favorites in the caller's order; a key with
  // no kept model is skipped.
  for (const auto& key : favoriteKeys) {
    const auto found = std::find_if(kept.begin(), kept.end(),
                                    [&](const AvailableModel* model) { return model->id() == key; });
    if (found != kept.end()) favorites.models.push_back(**found);
  }
  if (!favorites.models.empty()) result.push_back(std::move(favorites));

  // The map sorts vendors by the bytes of their label, so "OpenAI" comes before "xAI".
  std::map<std::string, std::vector<AvailableModel>> byVendor;
  for (const auto* model : kept) {
    // Compared by address, so just the row shown as current leaves its vendor group. Favorites
    // stay in theirs as well.
    if (model != current) byVendor[model->vendor].push_back(*model);
  }
  for (auto& entry : byVendor) {
    result.push_back({"vendor:" + entry.first, entry.first, std::move(entry.second)});
  }
  return result;
}

}  // namespace brivel::runtime
