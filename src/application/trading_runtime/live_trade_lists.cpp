#include "application/trading_runtime/live_trade_lists.h"

#include <utility>

namespace vantrel {

namespace {

JsonSnapshot list_snapshot(Json rows) {
  return std::make_shared<const Json>(rows.is_array() ? std::move(rows) : Json::array());
}

}  // namespace

LiveTradeLists::LiveTradeLists()
    : positions_(list_snapshot(Json::array())),
      pending_orders_(list_snapshot(Json::array())),
      pending_order_states_(std::make_shared<const Json>(Json::object())) {}

void LiveTradeLists::publish_positions(Json rows) { positions_.set(list_snapshot(std::move(rows))); }

void LiveTradeLists::publish_pending_orders(Json rows) { pending_orders_.set(list_snapshot(std::move(rows))); }

void LiveTradeLists::publish_pending_order_states(Json states) {
  pending_order_states_.set(std::make_shared<const Json>(states.is_object() ? std::move(states) : Json::object()));
}

}  // namespace vantrel
