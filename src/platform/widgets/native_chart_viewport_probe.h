#pragma once
// Whether an OpenGL viewport can serve the native chart on this machine.
// Needs a running Qt GUI application; any failure answers the raster path.
#include "core/json.h"

namespace vantrel::platform {

inline constexpr const char* VIEWPORT_PROBE_FAILED_PREFIX = "Native chart OpenGL viewport probe failed: ";

// {"ok", "mode", "reason", "message", "timestamp"}: "opengl" and
// "probe_passed" when an offscreen context and a hidden 32 x 32 OpenGL
// widget both work, else "raster" and "probe_failed" with the failure.
Json run_native_chart_viewport_probe();

}  // namespace vantrel::platform
