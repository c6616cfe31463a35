#include "charting/native/policy/drawing_history.h"

#include <algorithm>
#include <cmath>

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
  const Json selected = entry.value("selected_id", Json());
  const std::string id = selected.is_null() ? std::string() : trim(to_text(selected));
  const Json payload = entry.value("payload", Json());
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

void cut(Json& stack, long long limit) {
  while (static_cast<long long>(stack.size()) > limit) stack.erase(stack.size() - 1);
}

Json plan(const char* action, Json undo, Json redo, const Json* entry) {
  Json out{{"action", action}, {"undo_stack", std::move(undo)}, {"redo_stack", std::move(redo)}};
  if (entry) out["entry"] = *entry;
  return out;
}

// Moves the front action of `from` onto `to` and answers its `side` entry.
Json step(const Json& undo_stack, const Json& redo_stack, const Json& limit, bool undo) {
  Json undo_copy = drawing_history::copy_stack(undo_stack);
  Json redo_copy = drawing_history::copy_stack(redo_stack);
  Json& from = undo ? undo_copy : redo_copy;
  Json& to = undo ? redo_copy : undo_copy;
  const Json null_entry;
  if (from.empty()) return drawing_history::plan("skip", undo_copy, redo_copy, &null_entry);
  Json action = from.front();
  from.erase(0);
  const char* side = undo ? "before" : "after";
  if (!action.is_object() || !action.value(side, Json()).is_object()) {
    return drawing_history::plan("skip", undo_copy, redo_copy, &null_entry);
  }
  const Json entry = action[side];
  to.insert(to.begin(), std::move(action));
  drawing_history::cut(to, drawings_history_stack_limit(limit));
  return drawing_history::plan("apply", undo_copy, redo_copy, &entry);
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
  if (!before_entry.is_object() || !after_entry.is_object()) return Json();
  if (drawings_history_entry_key(before_entry) == drawings_history_entry_key(after_entry)) return Json();
  Json action = make_drawings_history_action(op, before_entry, after_entry, meta);
  if (latest_undo_action.is_object() &&
      drawings_history_action_key(action) == drawings_history_action_key(latest_undo_action)) {
    return Json();
  }
  return action;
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
  Json undo = Json::array({action});
  for (const Json& a : drawing_history::copy_stack(undo_stack)) undo.push_back(a);
  drawing_history::cut(undo, drawings_history_stack_limit(limit));
  return drawing_history::plan("record", std::move(undo), Json::array(), nullptr);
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
