#pragma once
// Stand-in for the desktop window manager's window-attribute call
// (`DwmSetWindowAttribute`), which colours native title bars on Windows.
// This platform has no such call: every request reports that nothing was set.
#include <QtGlobal>

namespace vantrel::platform {

inline constexpr int DWMWA_USE_IMMERSIVE_DARK_MODE = 20;
inline constexpr int DWMWA_USE_IMMERSIVE_DARK_MODE_BEFORE_20H1 = 19;
inline constexpr int DWMWA_BORDER_COLOR = 34;
inline constexpr int DWMWA_CAPTION_COLOR = 35;
inline constexpr int DWMWA_TEXT_COLOR = 36;

// Sets a 4-byte attribute of a native window; false when it was not set.
bool set_window_attribute(quintptr native_handle, int attribute, quint32 value);

}  // namespace vantrel::platform
