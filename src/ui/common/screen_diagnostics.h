#pragma once
// The Qt screen list of the diagnostic system record. The core cannot see
// screens, so start-up installs this provider once the GUI application exists.
#include "core/json.h"

namespace vantrel {

// One entry per screen: `name`, `size`, `position`, `available_size`,
// `logical_dpi`, `device_pixel_ratio`, `refresh_rate`.
Json collect_qt_screens();

// Hands collect_qt_screens to the diagnostic system record.
void install_screen_diagnostics();

}  // namespace vantrel
