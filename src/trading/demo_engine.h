#pragma once
// Session ids of connected demo accounts. The main window keeps one as the
// proxy session of a demo selection, on the pseudo endpoint below, and every
// demo broker call takes it.
#include <string>
#include <string_view>

#include "core/json.h"

namespace vantrel {

inline constexpr std::string_view DEMO_SESSION_PREFIX = "demo:";
inline constexpr std::string_view DEMO_LOCAL_HOST = "demo-local";
inline constexpr int DEMO_LOCAL_PORT = 1;

// "demo:" and the account number as trimmed text; empty for no value, 0 or blank.
std::string make_demo_session(const Json& account_no);
// Letter case and surrounding blanks do not count.
bool is_demo_session(std::string_view session);
// The number after the prefix, trimmed; empty when the text is no demo session.
std::string parse_demo_account_no(std::string_view session);

}  // namespace vantrel
