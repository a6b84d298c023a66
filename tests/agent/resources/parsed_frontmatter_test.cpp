/*
 * Runs parseFrontmatter over a table of texts and compares both halves of its result, the
 * attributes and the remaining body. Where no complete block is found, the attributes are an empty
 * object and the whole text is the body, with line ends turned into line feeds.
 */
#include "agent/resources/parsed_frontmatter.hpp"

#include <gtest/gtest.h>

namespace brivel::agent {
namespace {

TEST(ParseFrontmatter, BlocksAndBodies) {
  const JSONValue none = JSONValue::Object{};
  const struct {
    const char* name;
    // The opening line must be exactly three dashes at the very start, and the closing one needs a
    // line feed after it. One empty line after the block is dropped.
    std::string text;
    // Lines split at their first colon, so a URL keeps its own. Only true and false, in either
    // case, become booleans; 42 and quoted values stay text. In a list, the empty item in "a,, b"
    // is dropped, while one made of spaces stays as an empty string. A repeated key keeps its last
    // value.
    JSONValue attributes;
    std::string body;
  } cases[] = {
      {"empty", "", none, ""},
      {"no block", "plain\r\ntext\rend", none, "plain\ntext\nend"},
      {"CR LF block", "---\r\na: 1\r\n---\r\nbody\r\n", JSONValue::object({{"a", "1"}}), "body\n"},
      {"blank after dashes", "--- \na: b\n---\nx", none, "--- \na: b\n---\nx"},
      {"byte order mark", "\ufeff---\na: b\n---\nx", none, "\ufeff---\na: b\n---\nx"},
      {"four dashes never close", "---\na: b\n----\nx", none, "---\na: b\n----\nx"},
      {"closing without line feed", "---\na: b\n---", none, "---\na: b\n---"},
      {"opening then closing is not empty", "---\n---\na: b\n---\nbody",
       JSONValue::object({{"a", "b"}}), "body"},
      {"empty block", "---\n\n---\nbody", none, "body"},
      {"two empty lines keep one", "---\na: b\n---\n\n\nbody", JSONValue::object({{"a", "b"}}),
       "\nbody"},
      {"values",
       "---\nurl: http://x:1/y\nlist: [a,, b,  ,true]\nempty: []\nflag: TRUE\nno: False\n"
       "digits: 42\nquoted: \"q\"\nblank:\n: ignored\n# note: kept\n- item\nkey: one\nkey: two\n"
       "Key: three\n  nested: yes\n---\n",
       JSONValue::object({{"url", "http://x:1/y"},
                          {"list", JSONValue::array({"a", "b", "", "true"})},
                          {"empty", JSONValue::Array{}},
                          {"flag", true},
                          {"no", false},
                          {"digits", "42"},
                          {"quoted", "\"q\""},
                          {"blank", ""},
                          {"# note", "kept"},
                          {"key", "two"},
                          {"Key", "three"},
                          {"nested", "yes"}}),
       ""},
      {"tabs and wide spaces trimmed", "---\n\tname\u3000:\u00a0v \n---\n",
       JSONValue::object({{"name", "v"}}), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parsed = parseFrontmatter(c.text);
    EXPECT_EQ(parsed.attributes, c.attributes);
    EXPECT_EQ(parsed.body, c.body);
  }
}

}  // namespace
}  // namespace brivel::agent
