#pragma once
// The window's three diagnostic trace writers. Each is a no-op, without
// touching the disk, while its trace is off, and never throws. Credentials
// never reach a file: fields whose name marks a secret are left out (trade
// command trace) or written as "***" (partial-close trace), and relay
// sessions are cut at their "::" token marker.
#include <QString>

#include <string_view>

#include "core/diagnostic_traces.h"
#include "core/json.h"

namespace vantrel {

inline constexpr const char* SYMBOL_CATALOG_SYNC_LOG_FILE = "symbol_catalog_sync.log";
inline constexpr const char* BROKER_PARTIAL_TRACE_FILE = "broker_partial_close_trace.jsonl";
inline constexpr const char* BROKER_PARTIAL_TRACE_FILE_ENV = "VANTREL_BROKER_PARTIAL_TRACE_FILE";

// One JSON object per line in diagnosis/magic_command_trace.log; secret
// keys are left out at every depth.
void _magic_trace_log(std::string_view event, const Json& fields = Json::object());
// Whether a trade latency event is traced: the magic-trade or
// classic-latency trace (or the latency autotest's switch with the master
// switch), or for a "trade_rays_" event the trade-overlay trace.
bool trade_latency_trace_enabled(std::string_view event);
// "classic_latency_<event>" to the trade command trace as given, without a
// gate of its own beyond the trace writer's.
void write_trade_latency_event(std::string_view event, const Json& fields);
// "[<local time>] <message>" in diagnosis/symbol_catalog_sync.log.
void _append_symbol_catalog_sync_log(std::string_view message);
// The environment's path when set, else diagnosis/broker_partial_close_trace.jsonl.
QString _broker_partial_trace_path();
// Secrets as "***" at any depth, sessions without their token.
Json _broker_partial_trace_clean(const Json& value);
bool _broker_partial_trace_enabled();
// One object per line, keys sorted.
void _broker_partial_trace(std::string_view stage, const Json& fields = Json::object());

}  // namespace vantrel
