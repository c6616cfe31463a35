#include "charting/native/policy/drawing_history.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

#include "application/drawings/payloads.h"
#include "core/value_rules.h"

namespace vantrel::charting {

Json default_drawings_payload() {
  return Json{{"v", 2}, {"engine", "native"}, {"shapes", Json::array()}};
}

Json default_drawings_history_entry() {
  return Json{{"payload", default_drawings_payload()}, {"selected_id", nullptr}};
}

Json make_drawings_history_entry(const Json& payload, const Json& selected_id) {
  const std::string id = selected_id.is_null() ? std::string() : trim(to_text(selected_id));
  return Json{{"payload", payload.is_object() ? payload : default_drawings_payload()},
              {"selected_id", id.empty() ? Json() : Json(id)}};
}

std::string drawings_history_entry_key(const Json& entry) {
  if (!entry.is_object()) return "";
  const Json& selected = record_field(entry, "selected_id");
  const std::string id = selected.is_null() ? std::string() : trim(to_text(selected));
  const Json& payload = record_field(entry, "payload");
  try {
    return id + "|" + dump_compact(truthy(payload) ? payload : default_drawings_payload());
  } catch (const std::exception&) {  // text that is not UTF-8 cannot be written
    return id;
  }
}

namespace drawing_history {

std::string op_text(const Json& op) {
  const std::string text = op.is_null() ? std::string() : to_lower(trim(to_text(op)));
  return text.empty() ? "update" : text;
}

Json copy_stack(const Json& stack) {
  return stack.is_array() ? stack : Json::array();
}

Json plan(const char* action, Json undo, Json redo, const Json* entry) {
  Json out{{"action", action}, {"undo_stack", std::move(undo)}, {"redo_stack", std::move(redo)}};
  if (entry) out["entry"] = *entry;
  return out;
}

DrawingsHistoryStacks shared_stacks(const Json& undo_stack, const Json& redo_stack) {
  DrawingsHistoryStacks out;
  for (const Json& a : drawing_history::copy_stack(undo_stack))
    out.undo.push_back(std::make_shared<const DrawingsHistoryStep>(DrawingsHistoryStep{a, 0}));
  for (const Json& a : drawing_history::copy_stack(redo_stack))
    out.redo.push_back(std::make_shared<const DrawingsHistoryStep>(DrawingsHistoryStep{a, 0}));
  return out;
}

Json json_stack(const std::deque<SharedDrawingsHistoryStep>& stack) {
  Json out = Json::array();
  for (const SharedDrawingsHistoryStep& s : stack) out.push_back(s ? s->action : Json());
  return out;
}

Json step(const Json& undo_stack, const Json& redo_stack, const Json& limit, bool undo) {
  DrawingsHistoryStacks stacks = drawing_history::shared_stacks(undo_stack, redo_stack);
  const Json entry = step_drawings_history(stacks, undo, limit);
  return drawing_history::plan(entry.is_null() ? "skip" : "apply", drawing_history::json_stack(stacks.undo),
                               drawing_history::json_stack(stacks.redo), &entry);
}

std::size_t key_hash(const std::string& key) {
  return std::hash<std::string>{}(key);
}

SharedDrawingsHistoryStep plan_step(const Json& op, Json before_entry, Json after_entry, const Json& meta,
                                    const Json* latest_action, std::optional<std::size_t> latest_hash) {
  if (!before_entry.is_object() || !after_entry.is_object()) return nullptr;
  const std::string before_key = drawings_history_entry_key(before_entry);
  const std::string after_key = drawings_history_entry_key(after_entry);
  if (before_key == after_key) return nullptr;
  const std::string op_name = drawing_history::op_text(op);
  const std::string key = op_name + "|" + before_key + "|" + after_key;
  const std::size_t hash = drawing_history::key_hash(key);
  if (latest_action && latest_action->is_object()) {
    // The hash only spares writing the latest action out when it cannot match.
    const std::size_t latest =
        latest_hash ? *latest_hash : drawing_history::key_hash(drawings_history_action_key(*latest_action));
    if (latest == hash && drawings_history_action_key(*latest_action) == key) return nullptr;
  }
  return std::make_shared<const DrawingsHistoryStep>(
      DrawingsHistoryStep{Json{{"op", op_name},
                               {"before", std::move(before_entry)},
                               {"after", std::move(after_entry)},
                               {"meta", meta.is_object() ? meta : Json::object()}},
                          hash});
}

enum class NumberKind { price, time, other };

NumberKind kind_of_key(const std::string& key) {
  if (key == "p" || key == "p1" || key == "p2") return NumberKind::price;
  if (key == "t" || key == "t1" || key == "t2") return NumberKind::time;
  return NumberKind::other;
}

struct Tolerances {
  double price;
};

bool equivalent(const Json& left, const Json& right, NumberKind kind, const Tolerances& tol, bool points) {
  const bool left_number = left.is_number() || left.is_boolean();
  const bool right_number = right.is_number() || right.is_boolean();
  if (left_number && right_number) {
    const double a = left.is_boolean() ? (left.get<bool>() ? 1.0 : 0.0) : left.get<double>();
    const double b = right.is_boolean() ? (right.get<bool>() ? 1.0 : 0.0) : right.get<double>();
    const double limit = kind == NumberKind::price ? tol.price : kind == NumberKind::time ? 0.001 : 1e-9;
    return a == b || std::fabs(a - b) <= limit;
  }
  if (left.is_string() && right.is_string()) return left == right;
  if (left.is_null() || right.is_null()) return left.is_null() && right.is_null();
  if (left.is_object() && right.is_object()) {
    static const Json null_value;
    const auto same_under = [&](const std::string& key) {
      const auto l = left.find(key);
      const auto r = right.find(key);
      return drawing_history::equivalent(l == left.end() ? null_value : *l,
                                         r == right.end() ? null_value : *r,
                                         drawing_history::kind_of_key(key), tol, key == "points");
    };
    for (const auto& [key, value] : left.items()) {
      if (!same_under(key)) return false;
    }
    for (const auto& [key, value] : right.items()) {
      if (!left.contains(key) && !same_under(key)) return false;
    }
    return true;
  }
  if (left.is_array() && right.is_array()) {
    if (left.size() != right.size()) return false;
    for (std::size_t i = 0; i < left.size(); ++i) {
      const Json& l = left[i];
      const Json& r = right[i];
      if (points && l.is_array() && r.is_array()) {
        // a point is [time, price]
        if (l.size() != r.size()) return false;
        for (std::size_t k = 0; k < l.size(); ++k) {
          const NumberKind part = k == 0 ? NumberKind::time : k == 1 ? NumberKind::price : NumberKind::other;
          if (!drawing_history::equivalent(l[k], r[k], part, tol, false)) return false;
        }
      } else if (!drawing_history::equivalent(l, r, points ? NumberKind::other : kind, tol, false)) {
        return false;
      }
    }
    return true;
  }
  return left == right;
}

}  // namespace drawing_history

Json make_drawings_history_action(const Json& op, const Json& before_entry, const Json& after_entry,
                                  const Json& meta, const Json& fallback_entry) {
  const Json fallback = fallback_entry.is_object() ? fallback_entry : default_drawings_history_entry();
  return Json{{"op", drawing_history::op_text(op)},
              {"before", before_entry.is_object() ? before_entry : fallback},
              {"after", after_entry.is_object() ? after_entry : fallback},
              {"meta", meta.is_object() ? meta : Json::object()}};
}

std::string drawings_history_action_key(const Json& action) {
  if (!action.is_object()) return "";
  return drawing_history::op_text(action.value("op", Json())) + "|" +
         drawings_history_entry_key(action.value("before", Json())) + "|" +
         drawings_history_entry_key(action.value("after", Json()));
}

Json plan_drawings_history_record(const Json& op, const Json& before_entry, const Json& after_entry,
                                  const Json& meta, const Json& latest_undo_action) {
  const SharedDrawingsHistoryStep step =
      drawing_history::plan_step(op, before_entry, after_entry, meta, &latest_undo_action, std::nullopt);
  return step ? step->action : Json();
}

SharedDrawingsHistoryStep plan_drawings_history_step(const Json& op, Json before_entry, Json after_entry,
                                                     const Json& meta, const DrawingsHistoryStep* latest) {
  return drawing_history::plan_step(
      op, std::move(before_entry), std::move(after_entry), meta, latest ? &latest->action : nullptr,
      latest && latest->key_hash ? std::optional(latest->key_hash) : std::nullopt);
}

void record_drawings_history_step(DrawingsHistoryStacks& stacks, SharedDrawingsHistoryStep step,
                                  const Json& limit) {
  if (!step) return;
  stacks.undo.push_front(std::move(step));
  const auto cap = static_cast<std::size_t>(drawings_history_stack_limit(limit));
  if (stacks.undo.size() > cap) stacks.undo.resize(cap);
  stacks.redo.clear();
}

Json step_drawings_history(DrawingsHistoryStacks& stacks, bool undo, const Json& limit) {
  auto& from = undo ? stacks.undo : stacks.redo;
  auto& to = undo ? stacks.redo : stacks.undo;
  if (from.empty()) return Json();
  SharedDrawingsHistoryStep step = std::move(from.front());
  from.pop_front();
  if (!step || !step->action.is_object()) return Json();
  const auto side = step->action.find(undo ? "before" : "after");
  if (side == step->action.end() || !side->is_object()) return Json();
  Json entry = *side;
  to.push_front(std::move(step));
  const auto cap = static_cast<std::size_t>(drawings_history_stack_limit(limit));
  if (to.size() > cap) to.resize(cap);
  return entry;
}

long long drawings_history_stack_limit(const Json& limit) {
  if (limit.is_null()) return 120;
  const auto v = to_int(limit);
  if (!v) return 120;
  if (*v == 0) return 120;
  return std::max<long long>(10, *v);
}

Json plan_drawings_history_record_stack(const Json& action, const Json& undo_stack, const Json& limit) {
  if (!action.is_object())
    return drawing_history::plan("skip", drawing_history::copy_stack(undo_stack), Json::array(), nullptr);
  DrawingsHistoryStacks stacks = drawing_history::shared_stacks(undo_stack, Json());
  record_drawings_history_step(
      stacks, std::make_shared<const DrawingsHistoryStep>(DrawingsHistoryStep{action, 0}), limit);
  return drawing_history::plan("record", drawing_history::json_stack(stacks.undo), Json::array(), nullptr);
}

Json plan_drawings_history_undo(const Json& undo_stack, const Json& redo_stack, const Json& limit) {
  return drawing_history::step(undo_stack, redo_stack, limit, true);
}

Json plan_drawings_history_redo(const Json& undo_stack, const Json& redo_stack, const Json& limit) {
  return drawing_history::step(undo_stack, redo_stack, limit, false);
}

bool values_equivalent(const Json& left, const Json& right, const Json& price_min_move,
                       const Json& plot_bar_step) {
  double move = to_number_or(price_min_move, 0.0);
  if (price_min_move.is_null() || move == 0.0 || !std::isfinite(move)) move = 0.01;
  const double bar_step = to_number_or(plot_bar_step, 1.0);
  const double price = std::max({0.05 * std::fabs(move), 0.000001 * std::fabs(bar_step), 1e-9});
  return drawing_history::equivalent(left, right, drawing_history::NumberKind::price,
                                     drawing_history::Tolerances{price}, false);
}

}  // namespace vantrel::charting
