/*
 * Writes usage as one JSON object with its cost nested, members in byte order of their names,
 * which puts "cost" between "cacheWrite" and "input".
 */
#include "agent/session/direct_usage_encoding.hpp"

#include "agent/session/json_object_writer.hpp"

namespace brivel::agent {

void appendUsageDirectly(std::string& out, const Usage& usage) {
  history_coding::JsonObjectWriter object(out);
  object.integer("cacheRead", usage.cacheRead);
  object.integer("cacheWrite", usage.cacheWrite);
  {
    // The inner scope ends the cost writer, closing its object before "input" follows.
    history_coding::JsonObjectWriter cost(object.key("cost"));
    cost.real("cacheRead", usage.cost.cacheRead);
    cost.real("cacheWrite", usage.cost.cacheWrite);
    cost.real("input", usage.cost.input);
    cost.real("output", usage.cost.output);
    cost.real("total", usage.cost.total);
  }
  object.integer("input", usage.input);
  object.integer("output", usage.output);
  object.integer("totalTokens", usage.totalTokens);
}

}  // namespace brivel::agent
