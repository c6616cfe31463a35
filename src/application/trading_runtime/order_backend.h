#pragma once
// Which backend takes a new order of the selected account, decided once
// from the session text the order carries and whether the selected account
// trades through the broker-account engine. Every order path asks this
// alone and then calls that backend's door. Pure, any thread.
#include <string>

namespace vantrel {

enum class OrderBackend {
  DaridIzor,            // a "darid-izor:" session: the terminal's engine
  BrokerAccountEngine,  // a selected broker account whose engine is the broker-account one
  DemoBroker,           // a "demo:" session: this data folder's demo broker
  BrokerGateway,        // a "broker-gateway:" session: the gateway relay
  Relay,                // any other session: a TCP or HTTP relay
};

// `broker_account_engine`: the selected account is a broker account and
// its engine is the broker-account engine.
OrderBackend order_backend_for(const std::string& session, bool broker_account_engine);

// "darid-izor", "broker-account", "demo", "broker-gateway" or "relay", for traces.
const char* order_backend_name(OrderBackend backend);

}  // namespace vantrel
