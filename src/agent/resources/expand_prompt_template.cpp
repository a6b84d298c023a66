/*
 * Expands the argument placeholders of a prompt template by running the text through four
 * replacements in a row. The slice and position placeholders are found with PCRE2 patterns:
 * replaceTemplatePattern copies the text between matches and asks a callback for what stands in
 * place of each one. The callbacks turn captured digits into numbers and pick from the arguments,
 * answering with the empty text when nothing fits. The two whole-list placeholders are fixed
 * strings, so a plain search replaces them last. No state outlives a call.
 */
#include "agent/resources/expand_prompt_template.hpp"

// Must come before the include: it makes the unsuffixed pcre2 names stand for the 8-bit functions,
// which take the UTF-8 bytes of a std::string.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace brivel::agent {

namespace {

struct TemplatePatternCodeDeleter {
  void operator()(pcre2_code* code) const noexcept { pcre2_code_free(code); }
};
struct TemplateMatchDataDeleter {
  void operator()(pcre2_match_data* data) const noexcept { pcre2_match_data_free(data); }
};

/// The groups 1 to N of one match; absent for a group that took no part in it.
using TemplateCaptureGroups = std::vector<std::optional<std::string_view>>;

// Placeholders are written with "\d", which the template syntax means as any Unicode decimal
// digit: the pattern is compiled for UTF-8 with Unicode properties, so such digits match and
// then fail the ASCII integer parse, giving the empty text instead of staying in the prompt.
std::string replaceTemplatePattern(
    std::string_view text, const char* pattern, uint32_t groupCount,
    const std::function<std::string(const TemplateCaptureGroups&)>& replacement) {
  int errorCode = 0;
  PCRE2_SIZE errorOffset = 0;
  const std::unique_ptr<pcre2_code, TemplatePatternCodeDeleter> code(
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED,
                    PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &errorCode, &errorOffset,
                    nullptr));
  // A pattern that does not compile leaves the text as it was, as does a failed allocation below.
  if (!code) return std::string(text);
  const std::unique_ptr<pcre2_match_data, TemplateMatchDataDeleter> matchData(
      pcre2_match_data_create_from_pattern(code.get(), nullptr));
  if (!matchData) return std::string(text);

  std::string result;
  std::size_t copiedUpTo = 0;
  std::size_t searchFrom = 0;
  const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.data());
  while (searchFrom <= text.size()) {
    const int matched = pcre2_match(code.get(), subject, text.size(), searchFrom, 0,
                                    matchData.get(), nullptr);
    // Negative means no further match or a matching error; either way the replacements made so far
    // are kept and the rest of the text is copied after the loop.
    if (matched < 0) break;
    const PCRE2_SIZE* offsets = pcre2_get_ovector_pointer(matchData.get());
    TemplateCaptureGroups groups(groupCount);
    for (uint32_t group = 1; group <= groupCount; ++group) {
      // The return value is the highest group that took part, plus one: "${@:2}" gives 2, so group
      // 2 stays absent, while "${@:2:3}" gives 3.
      if (static_cast<int>(group) >= matched) break;
      const auto start = offsets[2 * group];
      const auto end = offsets[2 * group + 1];
      if (start == PCRE2_UNSET) continue;
      groups[group - 1] = text.substr(start, end - start);
    }
    result.append(text.substr(copiedUpTo, offsets[0] - copiedUpTo));
    result += replacement(groups);
    copiedUpTo = offsets[1];
    // None of the placeholder patterns matches the empty text, so a match always advances.
    searchFrom = offsets[1] > offsets[0] ? offsets[1] : offsets[1] + 1;
  }
  // Only reached in this state when nothing matched, since a match of non-empty text moves
  // copiedUpTo past 0.
  if (copiedUpTo == 0 && result.empty()) return std::string(text);
  result.append(text.substr(copiedUpTo));
  return result;
}

std::optional<int64_t> parseTemplateInteger(std::optional<std::string_view> digits) {
  if (!digits || digits->empty()) return std::nullopt;
  int64_t value = 0;
  const auto* end = digits->data() + digits->size();
  const auto [position, error] = std::from_chars(digits->data(), end, value);
  // Digits beyond the 64-bit range set the error; a non-ASCII digit after ASCII ones stops the
  // parse early, which only the end check catches.
  if (error != std::errc() || position != end) return std::nullopt;
  return value;
}

std::string joinTemplateArguments(const std::vector<std::string>& args, std::size_t first,
                                  std::size_t count) {
  std::string joined;
  // Comparing the distance from first, not first + count, cannot overflow for a huge count. With
  // four arguments, first 1 and count 2 join the second and third.
  for (std::size_t index = first; index < args.size() && index - first < count; ++index) {
    if (index > first) joined += ' ';
    joined += args[index];
  }
  return joined;
}

std::string replaceAllOccurrences(std::string text, std::string_view needle,
                                  std::string_view replacement) {
  std::size_t position = 0;
  while ((position = text.find(needle, position)) != std::string::npos) {
    text.replace(position, needle.size(), replacement);
    // Continues after the inserted text, so a replacement that contains the needle is not expanded
    // again in this pass and the loop ends.
    position += replacement.size();
  }
  return text;
}

}  // namespace

std::string substituteArgs(std::string_view text, const std::vector<std::string>& args) {
  const std::string sliced = replaceTemplatePattern(
      text, R"(\$\{@:(\d+)(?::(\d+))?\})", 2, [&args](const TemplateCaptureGroups& groups) {
        const auto start = parseTemplateInteger(groups[0]);
        if (!start) return std::string();
        // Turns the 1-based start into a number of arguments to skip: 3 skips two, while 0 and 1
        // skip none.
        const auto skipped = static_cast<uint64_t>(*start > 1 ? *start - 1 : 0);
        if (skipped >= args.size()) return std::string();
        const auto length = parseTemplateInteger(groups[1]);
        // A length of 0 stays 0 and gives the empty text; without a usable length the count covers
        // all arguments, and the join stops at the last.
        const std::size_t count = length ? static_cast<std::size_t>(*length) : args.size();
        return joinTemplateArguments(args, static_cast<std::size_t>(skipped), count);
      });
  const std::string positioned = replaceTemplatePattern(
      sliced, R"(\$(\d+))", 1, [&args](const TemplateCaptureGroups& groups) {
        const auto position = parseTemplateInteger(groups[0]);
        // The pattern takes as many digits as it can, so "$10" is the tenth argument, never the
        // first followed by a 0; with three arguments it becomes empty, as "$0" does.
        if (!position || *position < 1 || static_cast<uint64_t>(*position) > args.size()) {
          return std::string();
        }
        return args[static_cast<std::size_t>(*position - 1)];
      });
  const std::string all = joinTemplateArguments(args, 0, args.size());
  return replaceAllOccurrences(replaceAllOccurrences(positioned, "$ARGUMENTS", all), "$@", all);
}

std::string expandPromptTemplate(const PromptTemplate& promptTemplate,
                                 const std::vector<std::string>& args) {
  return substituteArgs(promptTemplate.body, args);
}

}  // namespace brivel::agent
