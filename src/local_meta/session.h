#pragma once
// The session text of a Darid-Izor trade connection: "darid-izor:" and the
// account record's id. The pseudo host and port live with trading's port.
#include <QtGlobal>

#include <string>
#include <string_view>

#include "core/json.h"
#include "trading/ports/local_meta_bridge.h"

namespace vantrel {

// "darid-izor:<id>" for an id above 0, else "".
std::string make_local_meta_session(long long account_id);
bool is_local_meta_session(std::string_view session);
// The id after the prefix, or 0.
qint64 parse_local_meta_session_account_id(std::string_view session);

}  // namespace vantrel
