#pragma once
// The chart engine the environment asks for. Only the native engine exists,
// so every request resolves to it.
#include <string>

namespace vantrel {

inline constexpr const char* CHART_ENGINE_NATIVE = "native";
inline constexpr const char* CHART_ENGINE_ENV = "VANTREL_CHART_ENGINE";

// VANTREL_CHART_ENGINE (default "native") trimmed and lower-cased, then
// resolved: always "native". Never raises.
std::string get_requested_chart_engine();

}  // namespace vantrel
