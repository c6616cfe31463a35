#pragma once
// Market orders of Darid-Izor accounts run on a thread of their own, so the
// user interface gets its acknowledgement at once; the outcome lands in a
// process-wide status table that the window polls by request id.
#include <QtGlobal>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "local_meta/client.h"

namespace vantrel {

inline constexpr std::size_t _MAX_STATUSES = 200;
inline constexpr const char* LOCAL_META_ORDER_PROCESS_ENV = "VANTREL_LOCAL_META_ORDER_PROCESS";

struct LocalMetaAsyncOrder {
  Json account_id = 0;
  std::string symbol;
  std::string side;
  Json volume = 0.0;
  std::optional<double> price;
  std::optional<double> sl;
  std::optional<double> tp;
  std::optional<std::string> comment;
};

using LocalMetaOrderCall = std::function<LocalMetaResult()>;

// Starts one order thread under its name and runs the body on it. Without
// one installed the thread is detached; the main window installs its own,
// so that its close waits for orders still in flight.
using LocalMetaOrderThreadStarter = std::function<void(const std::string& name, std::function<void()> body)>;
// Installs the starter (empty: the detached default); returns the one it replaces.
LocalMetaOrderThreadStarter install_local_meta_order_thread_starter(LocalMetaOrderThreadStarter starter);
// The default: a detached thread, which never keeps the process alive.
void start_detached_local_meta_order_thread(const std::string& name, std::function<void()> body);

// The acknowledgement; the order thread is running when it returns.
Json submit_local_meta_async_order(LocalMetaOrderCall call, const LocalMetaAsyncOrder& order);
// A copy of the status record; empty for an empty or unknown id.
Json get_local_meta_async_order_status(std::string_view request_id);
std::size_t local_meta_async_order_status_count();

}  // namespace vantrel
