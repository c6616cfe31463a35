#pragma once
// STAND-IN until the general and graphics settings groups land: the few
// settings calls start-up and the token dialog make, with the same names
// and keys. Delete this file when those groups are merged.
#include <string>
#include <string_view>

namespace vantrel {

class CandleStore;

std::string get_desktop_token(CandleStore& store);
std::string set_desktop_token(CandleStore& store, std::string_view token);

}  // namespace vantrel
