#pragma once
// STAND-IN until the general and graphics settings groups land: the few
// settings calls start-up and the token dialog make, with the same names
// and app-state keys. Delete this file when those groups are merged.
#include <string>
#include <string_view>

namespace vantrel {

class CandleStore;

std::string get_desktop_token(CandleStore& store);
std::string set_desktop_token(CandleStore& store, std::string_view token);
double get_ui_scale_factor();

bool boot_guard_should_fallback(CandleStore& store);
void boot_guard_begin(CandleStore& store);
void boot_guard_clear(CandleStore& store);
std::string effective_native_chart_viewport_mode(CandleStore& store, bool safe_fallback);

}  // namespace vantrel
