/*
 * Checks which tool the registry returns when several share a name, and what it does with names
 * that nobody offers. The fakes reach it by two routes, through an extension's list or directly as
 * the second constructor argument. Each carries its offerer in its label, so reading the labels of
 * a lookup shows which candidate won and in what order.
 */
#include "agent/harness/harness_tool_registry.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace brivel::agent {
namespace {

// A tool known only by its name and by who offered it.
class NamedToolForRegistry final : public AgentTool {
 public:
  NamedToolForRegistry(std::string name, std::string owner)
      : name_(std::move(name)), owner_(std::move(owner)) {}
  std::string name() const override { return name_; }
  // Competing tools must share a name, so the label is what tells them apart in ownersOf.
  std::string label() const override { return owner_; }
  std::string description() const override { return {}; }
  JSONValue parameters() const override { return JSONValue::object({}); }
  AgentToolResult execute(const std::string&, const JSONValue&,
                          const std::shared_ptr<ExecutionEnv>&, const AgentToolUpdateHandler&,
                          const std::shared_ptr<platform::CancellationSignal>&) const override {
    return {};
  }

 private:
  std::string name_;
  std::string owner_;
};

class ToolOfferingExtension final : public AgentExtension {
 public:
  explicit ToolOfferingExtension(std::vector<std::shared_ptr<const AgentTool>> tools)
      : tools_(std::move(tools)) {}
  std::vector<std::shared_ptr<const AgentTool>> tools() const override { return tools_; }
  void activate(const AgentExtensionContext&) override {}

 private:
  std::vector<std::shared_ptr<const AgentTool>> tools_;
};

std::shared_ptr<const AgentTool> toolFrom(std::string name, std::string owner) {
  return std::make_shared<NamedToolForRegistry>(std::move(name), std::move(owner));
}

// Keeps order and length, so a comparison also catches a missing, extra or swapped tool. Pointers
// must not be null.
std::vector<std::string> ownersOf(const std::vector<std::shared_ptr<const AgentTool>>& tools) {
  std::vector<std::string> owners;
  for (const auto& tool : tools) owners.push_back(tool->label());
  return owners;
}

TEST(HarnessToolRegistry, LaterToolsReplaceEarlierOnesOfTheSameName) {
  const std::vector<std::shared_ptr<AgentExtension>> extensions{
      std::make_shared<ToolOfferingExtension>(
          std::vector{toolFrom("t", "first"), toolFrom("u", "first")}),
      std::make_shared<ToolOfferingExtension>(std::vector{toolFrom("t", "second")})};

  // Both extensions offer "t" but only the first offers "u", so replacing "t" must leave the
  // first's "u" in place.
  const HarnessToolRegistry fromExtensions(extensions, {});
  EXPECT_EQ(ownersOf(fromExtensions.toolsNamed({"t", "u"})),
            (std::vector<std::string>{"second", "first"}));

  // The base "t" wins over both extensions' tools, and names() lists "t" once though three tools
  // carry it.
  const HarnessToolRegistry withBase(extensions, {toolFrom("t", "base")});
  EXPECT_EQ(ownersOf(withBase.toolsNamed({"t"})), std::vector<std::string>{"base"});
  EXPECT_EQ(withBase.names(), (std::vector<std::string>{"t", "u"}));
}

TEST(HarnessToolRegistry, UnknownActiveNamesGiveNoTool) {
  const HarnessToolRegistry registry({}, {toolFrom("read", "base")});
  // Two names go in and one tool comes out: "missing" is dropped, not returned as a null entry.
  EXPECT_EQ(ownersOf(registry.toolsNamed({"missing", "read"})), std::vector<std::string>{"base"});
  EXPECT_TRUE(HarnessToolRegistry({std::make_shared<ToolOfferingExtension>(
                                      std::vector<std::shared_ptr<const AgentTool>>{})},
                                  {})
                  .names()
                  .empty());
}

}  // namespace
}  // namespace brivel::agent
