#pragma once
// The one entry point that applies a theme to the whole application: the
// Fusion style, the palette, the rendered stylesheet and the title bars.
#include <string_view>

class QApplication;

namespace vantrel::theming {

// Application properties the theme keeps.
inline constexpr const char* THEME_PROPERTY = "theme";
inline constexpr const char* APPLIED_THEME_PROPERTY = "_vantrel_applied_theme";
inline constexpr const char* FUSION_READY_PROPERTY = "_vantrel_fusion_style_ready";

// True when it applied the theme; false without an application, or when the
// mode was already in force (then only the title bars are coloured again).
bool apply_theme(QApplication* app, std::string_view mode, bool force = false);

// The mode most recently applied ("dark" unless the property says "light").
bool application_theme_is_light();

}  // namespace vantrel::theming
