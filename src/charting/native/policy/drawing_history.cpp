/*
 * Keeps undo and redo history as two newest-first stacks of before/after snapshots, in two forms:
 * JSON plans that hand back new stacks, and shared-pointer stacks changed in place. Both forms ask
 * is_new_action whether an edit deserves a step, and that test compares entries as their compact
 * text would compare. A step is planned first, then recorded, which cuts the undo stack and
 * empties redo; undo and redo then move the front step from one stack to the other. The tolerant
 * comparison behind values_equivalent stands apart and plays no part in recording.
 */
#include "charting/native/policy/drawing_history.h"

#include <algorithm>
#include <cmath>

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
  // A blank id and a null one both end up as null in the entry, so "  " and no selection are the
  // same state.
  const std::string id = selected_id.is_null() ? std::string() : trim(to_text(selected_id));
  // Filled key by key: a braced list would copy the payload once more.
  Json entry = Json::object();
  entry["payload"] = payload.is_object() ? payload : default_drawings_payload();
  entry["selected_id"] = id.empty() ? Json() : Json(id);
  return entry;
}

// An entry that is an object yields at least the "|", so the empty key belongs to non-objects
// alone. A payload that truthy rejects is keyed as the default payload.
std::string drawings_history_entry_key(const Json& entry) {
  if (!entry.is_object()) return "";
  const Json& selected = record_field(entry, "selected_id");
  const std::string id = selected.is_null() ? std::string() : trim(to_text(selected));
  const Json& payload = record_field(entry, "payload");
  return id + "|" + dump_compact(truthy(payload) ? payload : default_drawings_payload());
}

namespace drawing_history {

// Folding makes " Move " and "move" the same op when repeats are looked for; null or blank text
// counts as "update".
std::string op_text(const Json& op) {
  const std::string text = op.is_null() ? std::string() : to_lower(trim(to_text(op)));
  return text.empty() ? "update" : text;
}

Json copy_stack(const Json& stack) {
  return stack.is_array() ? stack : Json::array();
}

// A null entry pointer leaves the "entry" key out, while a pointer to a null value writes it as
// null. Record plans use the first, undo and redo plans the second when they skip.
Json plan(const char* action, Json undo, Json redo, const Json* entry) {
  Json out{{"action", action}, {"undo_stack", std::move(undo)}, {"redo_stack", std::move(redo)}};
  if (entry) out["entry"] = *entry;
  return out;
}

// The newest action sits at index 0, so erasing from the back drops the oldest ones.
void cut(Json& stack, long long limit) {
  while (static_cast<long long>(stack.size()) > limit) stack.erase(stack.size() - 1);
}

// Moves the front action of `from` onto `to` and answers its `side` entry.
Json step(const Json& undo_stack, const Json& redo_stack, const Json& limit, bool undo) {
  // Both stacks are copied before any change, so the caller's stacks stay as they were until it
  // adopts the plan.
  Json undo_copy = drawing_history::copy_stack(undo_stack);
  Json redo_copy = drawing_history::copy_stack(redo_stack);
  Json& from = undo ? undo_copy : redo_copy;
  Json& to = undo ? redo_copy : undo_copy;
  const Json null_entry;
  if (from.empty()) return drawing_history::plan("skip", undo_copy, redo_copy, &null_entry);
  Json action = from.front();
  // The front action leaves its stack before it is checked. A malformed one is therefore gone from
  // the returned stacks even though the plan says "skip", and cannot block the actions behind it.
  from.erase(0);
  const char* side = undo ? "before" : "after";
  if (!action.is_object() || !record_field(action, side).is_object()) {
    return drawing_history::plan("skip", undo_copy, redo_copy, &null_entry);
  }
  // The entry has to be copied out here, because the next statement moves the action away.
  const Json entry = action[side];
  to.insert(to.begin(), std::move(action));
  // Only the receiving stack can grow, so it alone is cut: with a limit of 120 and 120 actions
  // held, the insert makes 121 and the last one goes.
  drawing_history::cut(to, drawings_history_stack_limit(limit));
  return drawing_history::plan("apply", undo_copy, redo_copy, &entry);
}

// Two values the compact writer would write alike: numbers by kind (a whole
// number never equals a fraction), non-finite numbers as null, keys in order.
bool written_alike(const Json& a, const Json& b) {
  // Null, NaN and the infinities form one class, which must be settled before the number tests
  // below; otherwise NaN would differ even from itself.
  const auto nullish = [](const Json& v) {
    return v.is_null() || (v.is_number_float() && !std::isfinite(v.get<double>()));
  };
  if (nullish(a) || nullish(b)) return nullish(a) && nullish(b);
  // Keeps 1 and 1.0 apart, as their written forms differ.
  if (a.is_number_float() != b.is_number_float()) return false;
  // Numbers are compared ahead of the type test because signed and unsigned whole numbers have
  // different types yet can be written alike.
  if (a.is_number()) return b.is_number() && a == b;
  if (a.type() != b.type()) return false;
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!drawing_history::written_alike(a[i], b[i])) return false;
    return true;
  }
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    // The two iterators walk in step, which is sound only because the sizes were found equal
    // above.
    for (auto l = a.begin(), r = b.begin(); l != a.end(); ++l, ++r)
      if (l.key() != r.key() || !drawing_history::written_alike(l.value(), r.value())) return false;
    return true;
  }
  return a == b;
}

// Reads nothing but "selected_id", so share_drawings_history_entry can pass a probe object without
// a payload.
bool same_entry_selection(const Json& a, const Json& b) {
  const auto selected = [](const Json& e) {
    const Json& v = record_field(e, "selected_id");
    return v.is_null() ? std::string() : trim(to_text(v));
  };
  return selected(a) == selected(b);
}

// The entry keys' equality without writing the payloads out.
bool same_entry(const Json& a, const Json& b) {
  // Two non-objects count as equal, matching the empty key both would get.
  if (!a.is_object() || !b.is_object()) return a.is_object() == b.is_object();
  // The short id comparison comes first, so a changed selection avoids walking the payloads.
  if (!drawing_history::same_entry_selection(a, b)) return false;
  static const Json fallback = default_drawings_payload();
  const auto payload = [](const Json& e) -> const Json& {
    const Json& v = record_field(e, "payload");
    return truthy(v) ? v : fallback;
  };
  return drawing_history::written_alike(payload(a), payload(b));
}

// Whether the change is worth a step: the entries differ and it is not the
// latest step once more.
bool is_new_action(const std::string& op, const Json& before, const Json& after, const std::string* latest_op,
                   const Json* latest_before, const Json* latest_after) {
  if (!before.is_object() || !after.is_object()) return false;
  if (drawing_history::same_entry(before, after)) return false;
  // A repeat needs the same op and the same state at both ends. The same op leading to another
  // state is still recorded, and null pointers mean there is no latest step to compare with.
  return !(latest_op && *latest_op == op && latest_before && latest_after &&
           drawing_history::same_entry(*latest_before, before) &&
           drawing_history::same_entry(*latest_after, after));
}

enum class NumberKind { price, time, other };

NumberKind kind_of_key(const std::string& key) {
  if (key == "p" || key == "p1" || key == "p2") return NumberKind::price;
  if (key == "t" || key == "t1" || key == "t2") return NumberKind::time;
  return NumberKind::other;
}

// Only the price tolerance depends on the caller's values; those for times and other numbers are
// fixed in equivalent.
struct Tolerances {
  double price;
};

// Recursive comparison in which `kind` carries the tolerance down to the numbers. Each object key
// sets the kind afresh, and `points` is true only for the value directly under a "points" key.
bool equivalent(const Json& left, const Json& right, NumberKind kind, const Tolerances& tol, bool points) {
  const bool left_number = left.is_number() || left.is_boolean();
  const bool right_number = right.is_number() || right.is_boolean();
  if (left_number && right_number) {
    // Booleans are read as 1 or 0, so true equals 1.
    const double a = left.is_boolean() ? (left.get<bool>() ? 1.0 : 0.0) : left.get<double>();
    const double b = right.is_boolean() ? (right.get<bool>() ? 1.0 : 0.0) : right.get<double>();
    const double limit = kind == NumberKind::price ? tol.price : kind == NumberKind::time ? 0.001 : 1e-9;
    // The exact test lets two equal infinities match, since their difference is NaN and would fail
    // the limit.
    return a == b || std::fabs(a - b) <= limit;
  }
  if (left.is_string() && right.is_string()) return left == right;
  if (left.is_null() || right.is_null()) return left.is_null() && right.is_null();
  if (left.is_object() && right.is_object()) {
    static const Json null_value;
    // A key absent on one side is compared as null, so {"a": null} equals {}.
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
    // Keys present on both sides were checked in the first loop, so this one handles those found
    // only on the right.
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
      // Positions give the kind here: index 0 is a time, index 1 a price. Points held as objects
      // take the other branch, where their own keys choose it.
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

// An entry that is no object is replaced by the fallback, or by the default entry if the fallback
// is no object either, so both sides of an action are always objects.
Json make_drawings_history_action(const Json& op, const Json& before_entry, const Json& after_entry,
                                  const Json& meta, const Json& fallback_entry) {
  const Json fallback = fallback_entry.is_object() ? fallback_entry : default_drawings_history_entry();
  return Json{{"op", drawing_history::op_text(op)},
              {"before", before_entry.is_object() ? before_entry : fallback},
              {"after", after_entry.is_object() ? after_entry : fallback},
              {"meta", meta.is_object() ? meta : Json::object()}};
}

// An empty object gives "update||": the op falls back to "update" and both missing entries have
// empty keys.
std::string drawings_history_action_key(const Json& action) {
  if (!action.is_object()) return "";
  return drawing_history::op_text(action.value("op", Json())) + "|" +
         drawings_history_entry_key(action.value("before", Json())) + "|" +
         drawings_history_entry_key(action.value("after", Json()));
}

Json plan_drawings_history_record(const Json& op, const Json& before_entry, const Json& after_entry,
                                  const Json& meta, const Json& latest_undo_action) {
  const bool latest = latest_undo_action.is_object();
  // Held in a local because is_new_action takes a pointer to it.
  const std::string latest_op =
      latest ? drawing_history::op_text(record_field(latest_undo_action, "op")) : "";
  if (!drawing_history::is_new_action(drawing_history::op_text(op), before_entry, after_entry,
                                      latest ? &latest_op : nullptr,
                                      latest ? &record_field(latest_undo_action, "before") : nullptr,
                                      latest ? &record_field(latest_undo_action, "after") : nullptr))
    return Json();
  return make_drawings_history_action(op, before_entry, after_entry, meta);
}

SharedDrawingsHistoryEntry share_drawings_history_entry(const Json& payload, const Json& selected_id,
                                                        const SharedDrawingsHistoryEntry& reuse) {
  const std::string id = selected_id.is_null() ? std::string() : trim(to_text(selected_id));
  const Json probe = Json{{"selected_id", id.empty() ? Json() : Json(id)}};
  // The comparison runs before anything is built, so an unchanged state costs no payload copy and
  // the caller gets the same pointer back.
  if (reuse && reuse->is_object() && drawing_history::same_entry_selection(*reuse, probe)) {
    static const Json fallback = default_drawings_payload();
    const Json& held = record_field(*reuse, "payload");
    if (drawing_history::written_alike(truthy(held) ? held : fallback,
                                       payload.is_object() ? payload : fallback))
      return reuse;
  }
  return std::make_shared<const Json>(make_drawings_history_entry(payload, selected_id));
}

Json DrawingsHistoryStep::action() const {
  Json out = Json::object();
  out["op"] = op;
  out["before"] = before ? *before : Json();
  out["after"] = after ? *after : Json();
  out["meta"] = meta;
  return out;
}

SharedDrawingsHistoryStep plan_drawings_history_step(const Json& op, SharedDrawingsHistoryEntry before_entry,
                                                     SharedDrawingsHistoryEntry after_entry, const Json& meta,
                                                     const DrawingsHistoryStep* latest) {
  if (!before_entry || !after_entry) return nullptr;
  const std::string op_name = drawing_history::op_text(op);
  // A latest step lacking either entry cannot be compared, so it is treated as if there were none.
  const bool known = latest && latest->before && latest->after;
  if (!drawing_history::is_new_action(op_name, *before_entry, *after_entry, known ? &latest->op : nullptr,
                                      known ? latest->before.get() : nullptr,
                                      known ? latest->after.get() : nullptr))
    return nullptr;
  // The entries are moved only after is_new_action has read them; the new step shares the
  // snapshots instead of copying them.
  return std::make_shared<const DrawingsHistoryStep>(DrawingsHistoryStep{
      op_name, std::move(before_entry), std::move(after_entry), meta.is_object() ? meta : Json::object()});
}

void record_drawings_history_step(DrawingsHistoryStacks& stacks, SharedDrawingsHistoryStep step,
                                  const Json& limit) {
  // A null step returns before either stack is touched, so the result of
  // plan_drawings_history_step can be passed straight in and an edit that changed nothing keeps
  // the redo steps.
  if (!step) return;
  stacks.undo.push_front(std::move(step));
  // The limit is at least 10, so the cast never meets a negative number.
  const auto cap = static_cast<std::size_t>(drawings_history_stack_limit(limit));
  if (stacks.undo.size() > cap) stacks.undo.resize(cap);
  stacks.redo.clear();
}

SharedDrawingsHistoryStep step_drawings_history(DrawingsHistoryStacks& stacks, bool undo, const Json& limit) {
  auto& from = undo ? stacks.undo : stacks.redo;
  auto& to = undo ? stacks.redo : stacks.undo;
  if (from.empty()) return nullptr;
  SharedDrawingsHistoryStep step = std::move(from.front());
  // Popped before the check below, so a malformed step is dropped and the next call reaches the
  // one behind it.
  from.pop_front();
  const SharedDrawingsHistoryEntry& entry = step ? (undo ? step->before : step->after) : nullptr;
  // Stricter than the JSON plans: the entry's payload must be an object too, not just the entry.
  if (!entry || !record_field(*entry, "payload").is_object()) return nullptr;
  to.push_front(step);
  const auto cap = static_cast<std::size_t>(drawings_history_stack_limit(limit));
  if (to.size() > cap) to.resize(cap);
  return step;
}

// Null, unreadable and 0 give 120; anything else is raised to at least 10. So 5 and -3 both give
// 10, and 200 stays 200.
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
  // The new action goes in front before the cut, so the cut counts it and removes the oldest.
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
  // A missing, zero or non-finite minimum move is replaced by 0.01, which would otherwise leave no
  // usable price tolerance.
  if (price_min_move.is_null() || move == 0.0 || !std::isfinite(move)) move = 0.01;
  const double bar_step = to_number_or(plot_bar_step, 1.0);
  // The largest of three floors wins. With a move of 0.01 and a bar step of 1 they are 0.0005,
  // 0.000001 and 1e-9, so prices 0.0004 apart match and prices 0.0006 apart do not.
  const double price = std::max({0.05 * std::fabs(move), 0.000001 * std::fabs(bar_step), 1e-9});
  // The walk starts as a price, so bare numbers passed in get the price tolerance.
  return drawing_history::equivalent(left, right, drawing_history::NumberKind::price,
                                     drawing_history::Tolerances{price}, false);
}

}  // namespace vantrel::charting
