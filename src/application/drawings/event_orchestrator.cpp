/*
 * Turns one panel's drawings event into a plan of what to persist for the owners concerned;
 * nothing is written here. The payload is normalized first, then its shapes are grouped by owner
 * and each group within the panel range is compared with what `load_owned` returns, which gives
 * the removed ids. Syncing owners on the same symbol that got no group are planned afterwards with
 * an empty list, so the loss of their last shape is noticed too. A panel or callback that fails is
 * replaced by a default value, and the plan is still built.
 */
#include "application/drawings/event_orchestrator.h"

#include <algorithm>
#include <unordered_set>

#include "application/drawings/payloads.h"
#include "application/drawings/restore_policy.h"
#include "core/attempt.h"
#include "core/failure_count.h"
#include "core/result.h"
#include "core/value_rules.h"

namespace vantrel {
namespace event_orchestrator_cpp {

// Holds references only, so it must not outlive the event or the symbol string. The symbol is the
// normalized one, not `event.symbol`.
struct OwnerContext {
  const PanelDrawingsEvent& event;
  const std::string& symbol;
};

// Goes through the optional `parsed_owned` lookup before parsing the loaded text. Without a hit
// there, empty text from the loader parses to an empty list, so a new owner simply has nothing to
// lose.
Json previous_shapes(const OwnerContext& ctx, long long owner) {
  const std::string text = call_drawings_loader(ctx.event.load_owned, owner, ctx.symbol);
  Json payload = parsed_drawings_payload(ctx.event.parsed_owned, owner, text);
  // The payload is this function's own copy, so moving the list out leaves whatever the lookup
  // holds untouched.
  return std::move(payload["shapes"]);
}

// Earlier snapshots of other accounts, which the panel never showed.
Json hidden_snapshots(const OwnerContext& ctx, const Json& previous,
                      const std::vector<std::string>& current_ids) {
  Json hidden = Json::array();
  const std::string account = trim(ctx.event.active_account_key);
  for (const Json& shape : previous) {
    if (!call_auto_rr_test(ctx.event.is_auto_rr_shape, shape)) continue;
    const std::string owner_account = trim(to_text(record_field(shape_style(shape), "account_key")));
    // With "A1" active, a stored snapshot of "A1" that is missing from the event counts as
    // deleted, while one of "B2" is carried over. A blank active account matches nothing here, so
    // snapshots of any account can be carried over.
    if (!account.empty() && owner_account == account) continue;
    const std::string id = shape_id(shape);
    // An id that the event already contains wins over the stored copy, otherwise the shape would
    // be persisted twice. A shape without an id cannot be matched and is carried over.
    if (!id.empty() && std::find(current_ids.begin(), current_ids.end(), id) != current_ids.end()) continue;
    hidden.push_back(shape);
  }
  return hidden;
}

struct OwnerPlanResult {
  DrawingOwnerPersistPlan plan;
  bool auto_rr = false;
};

// Takes the shapes by value because the list grows by the hidden snapshots before it is moved into
// the plan.
OwnerPlanResult owner_plan(const OwnerContext& ctx, long long owner, Json shapes) {
  OwnerPlanResult out;
  out.plan.owner_idx = owner;
  // Tested before the hidden snapshots are appended, so carrying those along does not by itself
  // ask for a flush.
  out.auto_rr = shapes_include_auto_rr(shapes, ctx.event.is_auto_rr_shape);
  if (ctx.event.suppress_undo_recording) {
    out.plan.shapes = std::move(shapes);
    return out;
  }
  const Json previous = previous_shapes(ctx, owner);
  // Must come before the removed ids are worked out: the hidden snapshots are in `previous`, and
  // without this step they would be reported as deleted.
  for (Json& kept : hidden_snapshots(ctx, previous, shape_ids(shapes))) shapes.push_back(std::move(kept));
  out.plan.removed_ids = removed_shape_ids(previous, shapes);
  out.plan.should_record_deleted = !out.plan.removed_ids.empty();
  if (out.plan.should_record_deleted) {
    // A deleted snapshot is no longer in `shapes`, so it has to be looked for in `previous`;
    // deleting the last one still forces the flush.
    out.auto_rr = out.auto_rr ||
                  removed_shapes_include_auto_rr(previous, out.plan.removed_ids, ctx.event.is_auto_rr_shape);
  }
  out.plan.shapes = std::move(shapes);
  return out;
}

std::string payload_text(const Json& payload, const std::string& incoming) {
  // Text that is not UTF-8 cannot be written.
  auto text = attempt([&] { return dump_spaced(payload); });
  if (text) return std::move(text.data);
  count_failure("drawings.payload_text", text.error);
  // The incoming text has not been normalized, so after a failed write `payload_json` may lack ids
  // and owners that `payload` has.
  return incoming;
}

}  // namespace event_orchestrator_cpp

// A null panel also gives empty text. The plan builder has already refused an empty symbol, so
// such a panel matches no owner there.
std::string panel_symbol(const DrawingsPanel* panel) {
  if (!panel) return {};
  auto r = capture("panel symbol", [&] { return panel->symbol(); });
  return r.ok ? normalize_drawings_symbol(r.data) : std::string();
}

// `on_failure` also answers for a null panel. The callers want different defaults: choosing owners
// treats an unreadable switch as on, while the broadcast decision passes false.
bool panel_sync_tools(const DrawingsPanel* panel, bool on_failure) {
  if (!panel) return on_failure;
  auto r = capture("panel sync_tools_enabled", [&] { return panel->sync_tools_enabled(); });
  return r.ok ? r.data : on_failure;
}

std::vector<std::string> shape_ids(const Json& shapes) {
  std::vector<std::string> ids;
  if (!shapes.is_array()) return ids;
  for (const Json& shape : shapes) {
    std::string id = shape_id(shape);
    if (!id.empty()) ids.push_back(std::move(id));
  }
  return ids;
}

// Compares by id alone, so an edited shape is not a removed one. Previous a, b, c against current
// b gives a, c, in the previous order; shapes without an id are never reported.
std::vector<std::string> removed_shape_ids(const Json& previous, const Json& current) {
  const std::vector<std::string> now = shape_ids(current);
  const std::unordered_set<std::string> kept(now.begin(), now.end());
  std::vector<std::string> removed;
  for (std::string& id : shape_ids(previous)) {
    if (!kept.count(id)) removed.push_back(std::move(id));
  }
  return removed;
}

bool shapes_include_auto_rr(const Json& shapes, const AutoRrTest& is_auto_rr_shape) {
  if (!shapes.is_array() || !is_auto_rr_shape) return false;
  return std::any_of(shapes.begin(), shapes.end(),
                     [&](const Json& s) { return call_auto_rr_test(is_auto_rr_shape, s); });
}

bool removed_shapes_include_auto_rr(const Json& previous, const std::vector<std::string>& removed_ids,
                                    const AutoRrTest& is_auto_rr_shape) {
  if (!previous.is_array() || removed_ids.empty() || !is_auto_rr_shape) return false;
  const std::unordered_set<std::string> removed(removed_ids.begin(), removed_ids.end());
  return std::any_of(previous.begin(), previous.end(), [&](const Json& s) {
    return removed.count(shape_id(s)) && call_auto_rr_test(is_auto_rr_shape, s);
  });
}

// The source is in the result even when it does not sync or is out of range. With panels 0, 1 and
// 2 on one symbol and only 1 not syncing, source 0 gives {0, 2} and source 1 gives {1}.
std::set<long long> owners_to_ensure_for_payload(const DrawingsPanels& panels, long long source_idx,
                                                 std::string_view symbol) {
  std::set<long long> owners{source_idx};
  if (source_idx < 0 || source_idx >= static_cast<long long>(panels.size())) return owners;
  if (!panel_sync_tools(panels[static_cast<size_t>(source_idx)])) return owners;
  const std::string sym = normalize_drawings_symbol(symbol);
  for (size_t i = 0; i < panels.size(); ++i) {
    if (panel_symbol(panels[i]) == sym && panel_sync_tools(panels[i]))
      owners.insert(static_cast<long long>(i));
  }
  return owners;
}

std::optional<PanelDrawingsEventPlan> build_panel_drawings_event_plan(const PanelDrawingsEvent& event) {
  using namespace event_orchestrator_cpp;
  const long long panel_count = static_cast<long long>(event.panels.size());
  const std::optional<long long> source = to_whole_int(event.source_idx);
  const std::string symbol = normalize_drawings_symbol(event.symbol);
  if (panel_count == 0 || !source || *source < 0 || *source >= panel_count || symbol.empty()) {
    return std::nullopt;
  }
  PanelDrawingsEventPlan plan;
  plan.source_idx = *source;
  plan.symbol = symbol;
  plan.timeframe = to_upper(trim(event.timeframe));
  if (plan.timeframe.empty()) plan.timeframe = "M1";
  // Fills a missing `src` with the source index, so shapes that name no owner belong to the panel
  // that sent them. This has to precede the grouping below.
  plan.payload = normalize_drawings_payload(event.state_json, plan.source_idx);
  const Json& ts = record_field(plan.payload, "ts");
  // A missing time becomes 0 and an unreadable one becomes null; neither can be judged as old by
  // the check below.
  plan.timestamp_ms = ts.is_null() ? std::optional<long long>(0) : to_whole_int(ts);
  const long long last = to_whole_int(event.last_symbol_timestamp_ms).value_or(0);
  // Only a strictly older time is refused. With a last time of 1000, 999 is ignored while 1000 and
  // 0 go through.
  if (plan.timestamp_ms && *plan.timestamp_ms != 0 && *plan.timestamp_ms < last) return std::nullopt;

  const OwnerContext ctx{event, symbol};
  std::set<long long> planned;
  for (auto& [owner, shapes] : owner_shape_groups(plan.payload["shapes"], plan.source_idx)) {
    // Owners beyond the last panel get no persist plan, but their shapes stay in `plan.payload`
    // and in the text written from it.
    if (owner >= panel_count) continue;
    OwnerPlanResult r = owner_plan(ctx, owner, shapes);
    plan.force_auto_rr_flush = plan.force_auto_rr_flush || r.auto_rr;
    plan.persist_plans.push_back(std::move(r.plan));
    planned.insert(owner);
  }
  // An owner whose last shape was deleted has no group in the payload. Planning it with an empty
  // list turns its stored shapes into removed ids, apart from the hidden snapshots.
  for (const long long owner : owners_to_ensure_for_payload(event.panels, plan.source_idx, symbol)) {
    // Without this check the empty list would follow the owner's real plan and contradict it.
    if (planned.count(owner)) continue;
    OwnerPlanResult r = owner_plan(ctx, owner, Json::array());
    plan.force_auto_rr_flush = plan.force_auto_rr_flush || r.auto_rr;
    plan.persist_plans.push_back(std::move(r.plan));
  }
  if (event.wants_payload_text) plan.payload_json = payload_text(plan.payload, event.state_json);
  plan.should_broadcast = panel_sync_tools(event.panels[static_cast<size_t>(plan.source_idx)], false);
  return plan;
}

}  // namespace vantrel
