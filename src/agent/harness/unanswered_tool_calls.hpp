#pragma once

namespace brivel::agent {

class AgentEventLog;
class SessionManager;

/// Gives each tool call of the newest reply on the session tree's current branch that has no
/// result one, stored in the tree after the results it has. Every model API refuses a request
/// that carries a call without its result right after it, so a process killed while tools ran
/// would otherwise leave a session whose every later prompt fails.
///
/// A call whose result the log's current branch holds (it finished before the kill, as the
/// first of two parallel calls does while the other still runs, or the history refused its
/// write) gets that result; every other call gets an error result with
/// kInterruptedToolCallText. The results are stored in call order, as a running batch stores
/// them, whatever order the log holds them in. The log is only read: the turn reconciliation that
/// follows gives the new results their events as it does for any message the tree holds and
/// the log lacks. A call further back, with messages after its reply, cannot be answered
/// right after it in an append-only tree and is left as it is.
///
/// Called while the session is opened, before anything is sent, and at the end of a turn one of
/// whose writes failed; throws what the tree or the log throws (the disk refuses), leaving the
/// results appended before the failure stored.
void answerUnansweredToolCalls(SessionManager& session, AgentEventLog& log);

}  // namespace brivel::agent
