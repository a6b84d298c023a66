/*
 * Replaces both partners of the agent loop in its tests: the model by scripted event streams and
 * the tools by plain functions. The reply builders produce event lists, ScriptedStream plays one
 * list per model call through a channel, and EventLog records what the loop reports, readable as
 * short labels. Tools and listeners may run on several threads, so the script, the log and the
 * gate each guard their data with a mutex. The functions handed out by ScriptedStream and EventLog
 * point back at their object, which therefore has to outlive the code using them.
 */
#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agent/ai/assistant_message_event.hpp"
#include "agent/ai/stream_fn.hpp"
#include "agent/loop/agent_loop_config.hpp"
#include "agent/loop/agent_loop_event.hpp"
#include "agent/loop/agent_tool.hpp"
#include "agent/messages/agent_message.hpp"
#include "agent/messages/agent_message_role.hpp"
#include "agent/messages/user_message.hpp"
#include "platform/cancellation_signal.hpp"
#include "platform/channel.hpp"

// Scripted stream functions, test tools and an event recorder for the run loop's tests.
namespace brivel::agent::testing {

inline AgentMessage userText(std::string text) {
  return AgentMessage::user(UserMessage::fromText(std::move(text)));
}

// The api, provider and model names are fixed placeholders. Fields not set here keep their
// defaults.
inline AssistantMessage assistantReply(std::vector<AssistantContentBlock> content,
                                       StopReason stopReason = StopReason::stop) {
  AssistantMessage message;
  message.content = std::move(content);
  message.api = "test-api";
  message.provider = "test-provider";
  message.model = "test-model";
  message.stopReason = stopReason;
  return message;
}

inline AgentToolCallBlock callBlock(std::string id, std::string name, JSONValue args = JSONValue::Object{}) {
  return AgentToolCallBlock{std::move(id), std::move(name), std::move(args), std::nullopt};
}

// Chooses the closing event by the stop reason: an error reply ends in an error event, and all
// other reasons end in done.
inline AssistantMessageEvent doneEvent(const AssistantMessage& message) {
  return message.stopReason == StopReason::error
             ? AssistantMessageEvent::error(message.stopReason, message)
             : AssistantMessageEvent::done(message.stopReason, message);
}

/// start, a text block streamed in one delta, done.
inline std::vector<AssistantMessageEvent> textReplyEvents(const std::string& text) {
  // Events carry the whole message so far, not just the new piece. For the text "hi" the start and
  // textStart hold no content, and the later three hold "hi".
  const auto empty = assistantReply({});
  const auto partial = assistantReply({AssistantContentBlock::text(text, std::nullopt)});
  return {AssistantMessageEvent::start(empty), AssistantMessageEvent::textStart(0, empty),
          AssistantMessageEvent::textDelta(0, text, partial),
          AssistantMessageEvent::textEnd(0, text, partial), doneEvent(partial)};
}

/// start, each call announced and finished, done with `stopReason`.
inline std::vector<AssistantMessageEvent> toolReplyEvents(
    const std::vector<AgentToolCallBlock>& calls, StopReason stopReason = StopReason::toolUse) {
  // Builds one start, two events per call and a closing event, so two calls give 1 + 4 + 1 = 6
  // events.
  std::vector<AssistantMessageEvent> events{AssistantMessageEvent::start(assistantReply({}))};
  std::vector<AssistantContentBlock> content;
  for (std::size_t index = 0; index < calls.size(); ++index) {
    // The content grows with each call, so the partial of the second call holds the first one too.
    content.push_back(AssistantContentBlock::toolCall(calls[index]));
    const auto partial = assistantReply(content);
    events.push_back(AssistantMessageEvent::toolCallStart(static_cast<int64_t>(index), partial));
    events.push_back(
        AssistantMessageEvent::toolCallEnd(static_cast<int64_t>(index), calls[index], partial));
  }
  // The given stop reason appears in this final message alone; the partials before it keep the
  // default, stop.
  events.push_back(doneEvent(assistantReply(content, stopReason)));
  return events;
}

/// A stream function that answers each model call with the next scripted reply and records
/// what it was asked. A reply marked open stays open after its events (until the test ends or
/// the run's signal fires), as a model that is still thinking.
class ScriptedStream {
 public:
  // How one model call is answered. If failure is set it decides the ending, whatever isKeptOpen
  // says; the two add methods set at most one of them.
  struct Reply {
    std::vector<AssistantMessageEvent> events;
    bool isKeptOpen = false;
    /// Ends the stream after the events, as a dropped connection does.
    std::exception_ptr failure;
  };

  // Replies are played in the order they were added, one for each model call.
  void add(std::vector<AssistantMessageEvent> events, bool isKeptOpen = false) {
    std::scoped_lock lock(mutex_);
    replies_.push_back(Reply{std::move(events), isKeptOpen, nullptr});
  }
  /// A reply whose stream fails with `failure` after its events.
  void addFailing(std::vector<AssistantMessageEvent> events, std::exception_ptr failure) {
    std::scoped_lock lock(mutex_);
    replies_.push_back(Reply{std::move(events), false, std::move(failure)});
  }

  // The returned function refers to this object, so the script has to live as long as whoever
  // holds the function.
  [[nodiscard]] StreamFn fn() {
    return [this](const Model&, const Context& context, const StreamOptions& options) {
      auto [sender, receiver] = platform::Channel<AssistantMessageEvent>::make();
      // Held for the whole call, so that entry n of contexts_ and of options_ belong to the same
      // request even when calls overlap.
      std::scoped_lock lock(mutex_);
      contexts_.push_back(context);
      options_.push_back(options);
      // A call too many gets a stream that fails with a clear message instead of one that never
      // ends. The request has been recorded by then.
      if (replies_.empty()) {
        sender.finish(std::make_exception_ptr(std::runtime_error("no scripted reply left")));
        return std::move(receiver);
      }
      auto reply = std::move(replies_.front());
      replies_.erase(replies_.begin());
      // The complete reply is put into the channel before the caller gets the receiver, so a test
      // does not depend on the timing of the model.
      for (auto& event : reply.events) sender.send(std::move(event));
      if (reply.failure) {
        sender.finish(reply.failure);
      } else if (reply.isKeptOpen) {
        // Holding on to the sender is what keeps the stream open: it is neither finished nor
        // dropped.
        openSenders_.push_back(sender);
      } else {
        sender.finish();
      }
      return std::move(receiver);
    };
  }

  // Returned as a copy, so a test can index into it while a run may still be adding requests.
  [[nodiscard]] std::vector<Context> contexts() const {
    std::scoped_lock lock(mutex_);
    return contexts_;
  }
  [[nodiscard]] std::vector<StreamOptions> options() const {
    std::scoped_lock lock(mutex_);
    return options_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Reply> replies_;
  std::vector<Context> contexts_;
  std::vector<StreamOptions> options_;
  // Senders of the replies marked open. They are released together with the script.
  std::vector<platform::Channel<AssistantMessageEvent>::Sender> openSenders_;
};

/// A short text naming an event, with the message role or the tool call it concerns.
inline std::string label(const AgentLoopEvent& event) {
  using E = AgentLoopEvent;
  // Tests compare these texts literally. A turn end shows its number of tool results, as in
  // "turnEnd(2)", and a failed tool call ends in an exclamation mark: "toolEnd:c1!" against
  // "toolEnd:c1".
  switch (event.kind()) {
    case E::Kind::agentStart:
      return "agentStart";
    case E::Kind::turnStart:
      return "turnStart";
    case E::Kind::agentEnd:
      return "agentEnd";
    case E::Kind::turnEnd:
      return "turnEnd(" + std::to_string(event.getIf<E::TurnEnd>()->toolResults.size()) + ")";
    case E::Kind::runFailed:
      return "runFailed";
    case E::Kind::messageStart:
      return "messageStart:" + std::string(toString(event.getIf<E::MessageStart>()->message.role()));
    case E::Kind::messageUpdate:
      return "messageUpdate";
    case E::Kind::messageEnd:
      return "messageEnd:" + std::string(toString(event.getIf<E::MessageEnd>()->message.role()));
    case E::Kind::toolExecutionStart:
      return "toolStart:" + event.getIf<E::ToolExecutionStart>()->toolCallId;
    case E::Kind::toolExecutionUpdate:
      return "toolUpdate:" + event.getIf<E::ToolExecutionUpdate>()->toolCallId;
    case E::Kind::toolExecutionEnd: {
      const auto* end = event.getIf<E::ToolExecutionEnd>();
      return "toolEnd:" + end->toolCallId + (end->isError ? "!" : "");
    }
  }
  return "?";
}

/// Records events from any thread and lets a test wait for one without sleeping.
class EventLog {
 public:
  // The lock is released before the notification, so a woken waiter can take the mutex at once.
  void add(const AgentLoopEvent& event) {
    {
      std::scoped_lock lock(mutex_);
      events_.push_back(event);
    }
    changed_.notify_all();
  }
  // Lets the log serve directly as the loop's event sink, for tests that run the loop without a
  // core.
  [[nodiscard]] AgentLoopEmit emit() {
    return [this](const AgentLoopEvent& event) { add(event); };
  }
  [[nodiscard]] std::vector<AgentLoopEvent> events() const {
    std::scoped_lock lock(mutex_);
    return events_;
  }
  [[nodiscard]] std::vector<std::string> labels() const {
    std::vector<std::string> result;
    // events() takes the lock and returns a copy, so the labels are built without holding up
    // threads that are recording.
    for (const auto& event : events()) result.push_back(label(event));
    return result;
  }
  /// Blocks until an event with `text` as its label has been recorded.
  void waitFor(const std::string& text) {
    std::unique_lock lock(mutex_);
    // The whole log is searched each time, so an event recorded before the call counts as well.
    // There is no timeout: an event that never comes blocks the test.
    changed_.wait(lock, [&] {
      for (const auto& event : events_) {
        if (label(event) == text) return true;
      }
      return false;
    });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<AgentLoopEvent> events_;
};

/// A gate a test opens once; waiters block until then.
class Gate {
 public:
  void open() {
    {
      // Changing the flag under the mutex keeps a waiter from missing the notification between its
      // check and its sleep.
      std::scoped_lock lock(mutex_);
      isOpen_ = true;
    }
    changed_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    // The flag is not reset, so a wait after the opening returns at once.
    changed_.wait(lock, [&] { return isOpen_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool isOpen_ = false;
};

/// Blocks until `signal` fires, then throws CancellationError, as a tool that watches it.
inline void blockUntilCancelled(platform::CancellationSignal& signal) {
  // Nothing is sent, and the sender stays alive until the function ends, so the receive can be
  // ended by the signal alone.
  auto [sender, receiver] = platform::Channel<int>::make();
  (void)receiver.receive(signal);
}

// The details are left as a default JSONValue, and terminate stays unset unless a test asks for
// it.
inline AgentToolResult textResult(std::string text, std::optional<bool> terminate = std::nullopt) {
  return AgentToolResult{{ContentBlock::text(std::move(text))}, JSONValue(), terminate};
}

/// A tool whose behaviour a test gives as a function.
class FakeTool final : public AgentTool {
 public:
  using Run = std::function<AgentToolResult(const std::string& toolCallId, const JSONValue& args,
                                            const AgentToolUpdateHandler& onUpdate,
                                            const std::shared_ptr<platform::CancellationSignal>&)>;

  // Without a mode the tool states no preference of its own, and without a validator it accepts
  // arguments as they are.
  FakeTool(std::string name, Run run, std::optional<ToolExecutionMode> mode = std::nullopt,
           std::function<JSONValue(JSONValue)> validator = {})
      : name_(std::move(name)), run_(std::move(run)), mode_(mode), validator_(std::move(validator)) {}

  std::string name() const override { return name_; }
  std::string label() const override { return name_; }
  std::string description() const override { return "the " + name_ + " tool"; }
  JSONValue parameters() const override { return JSONValue::Object{}; }
  std::optional<ToolExecutionMode> executionMode() const override { return mode_; }
  JSONValue validate(JSONValue args) const override {
    // An empty std::function would throw when called, so it is tested first.
    return validator_ ? validator_(std::move(args)) : args;
  }
  AgentToolResult execute(const std::string& toolCallId, const JSONValue& args,
                          const std::shared_ptr<ExecutionEnv>&,
                          const AgentToolUpdateHandler& onUpdate,
                          const std::shared_ptr<platform::CancellationSignal>& signal) const override {
    // The execution environment is not passed on. Parallel calls may enter run_ at the same time,
    // so a function that shares data between calls has to synchronise it itself.
    return run_(toolCallId, args, onUpdate, signal);
  }

 private:
  std::string name_;
  Run run_;
  std::optional<ToolExecutionMode> mode_;
  std::function<JSONValue(JSONValue)> validator_;
};

inline std::shared_ptr<const AgentTool> makeTool(std::string name, FakeTool::Run run,
                                                 std::optional<ToolExecutionMode> mode = std::nullopt) {
  return std::make_shared<FakeTool>(std::move(name), std::move(run), mode);
}

/// A tool that answers "<name> ok".
inline std::shared_ptr<const AgentTool> okTool(std::string name) {
  // The generic lambda accepts whatever arguments Run passes and ignores them. It keeps its own
  // copy of the name, since the parameter is gone when the tool runs.
  return makeTool(name, [name](auto&&...) { return textResult(name + " ok"); });
}

/// The text of the first text block of `blocks`.
inline std::string firstText(const std::vector<ContentBlock>& blocks) {
  // Blocks of other kinds, such as images, are skipped. Without any text block the result is
  // empty, just as it is for an empty text.
  for (const auto& block : blocks) {
    if (const auto* text = block.getIf<ContentBlock::Text>()) return text->text;
  }
  return {};
}

// The message conversion is the one setting filled in; a test sets what else it needs on the
// returned copy.
inline AgentLoopConfig minimalConfig() {
  AgentLoopConfig config;
  config.convertToLlm = defaultConvertToLlm;
  return config;
}

}  // namespace brivel::agent::testing
