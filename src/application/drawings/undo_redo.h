#pragma once
// The per-symbol stacks of deleted drawing ids behind the glue's deleted
// drawing undo and redo: most recent first, no id twice, at most the trash
// limit.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace vantrel {

using DeletedIdStacks = std::map<std::string, std::vector<std::string>>;

// The value as a whole number; the default when absent, unreadable or not
// above 0; never below 1.
long long drawings_trash_limit(const Json& value, long long fallback = 100);
std::string drawing_symbol_key(std::string_view symbol);
void push_stack_id(DeletedIdStacks& stacks, std::string_view symbol, std::string_view drawing_id,
                   const Json& limit = 100);
// The most recent id, or empty text.
std::string pop_stack_id(DeletedIdStacks& stacks, std::string_view symbol);
// Pushes the ids in order (the last ends in front) and empties the redo stack.
void record_deleted_drawing_ids(DeletedIdStacks& undo_by_symbol, DeletedIdStacks& redo_by_symbol,
                                std::string_view symbol, const std::vector<std::string>& drawing_ids,
                                const Json& limit = 100);

}  // namespace vantrel
