/*
 * Keeps per-symbol stacks of deleted drawing ids with the newest in front. Keys go through
 * drawing_symbol_key on both push and pop, so differently cased symbols share one stack. A fresh
 * deletion is recorded on the undo side and clears that symbol's redo side.
 */
#include "application/drawings/undo_redo.h"

#include <algorithm>

#include "core/value_rules.h"

namespace vantrel {

long long drawings_trash_limit(const Json& value, long long fallback) {
  long long limit = to_whole_int(value).value_or(0);
  if (limit <= 0) limit = fallback;
  // Guards against a fallback that is itself 0 or negative, so a push keeps at least the id just
  // added.
  return std::max(1LL, limit);
}

std::string drawing_symbol_key(std::string_view symbol) {
  return to_upper(trim(symbol));
}

void push_stack_id(DeletedIdStacks& stacks, std::string_view symbol, std::string_view drawing_id,
                   const Json& limit) {
  const std::string key = drawing_symbol_key(symbol);
  const std::string id = trim(drawing_id);
  if (key.empty() || id.empty()) return;
  std::vector<std::string> stack = stacks[key];
  // Removing the id first makes a repeat a move to the front: pushing B on [C, B, A] gives [B, C,
  // A].
  stack.erase(std::remove(stack.begin(), stack.end(), id), stack.end());
  stack.insert(stack.begin(), id);
  const auto cap = static_cast<size_t>(drawings_trash_limit(limit));
  // Cut from the back, so the oldest ids are lost.
  if (stack.size() > cap) stack.resize(cap);
  stacks[key] = std::move(stack);
}

std::string pop_stack_id(DeletedIdStacks& stacks, std::string_view symbol) {
  const std::string key = drawing_symbol_key(symbol);
  const auto it = key.empty() ? stacks.end() : stacks.find(key);
  if (it == stacks.end() || it->second.empty()) return {};
  std::string id = trim(it->second.front());
  // The emptied stack stays in the map, hence the separate empty test above.
  it->second.erase(it->second.begin());
  return id;
}

void record_deleted_drawing_ids(DeletedIdStacks& undo_by_symbol, DeletedIdStacks& redo_by_symbol,
                                std::string_view symbol, const std::vector<std::string>& drawing_ids,
                                const Json& limit) {
  const std::string key = drawing_symbol_key(symbol);
  if (key.empty() || drawing_ids.empty()) return;
  for (const std::string& id : drawing_ids) push_stack_id(undo_by_symbol, key, id, limit);
  redo_by_symbol[key] = {};
}

}  // namespace vantrel
