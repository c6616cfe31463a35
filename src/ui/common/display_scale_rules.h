#pragma once
// The display scaling's two rules every dock and table sizes its own
// controls by: a pixel size at a scale, and a font at a scale from the point
// size recorded on the widget at its first scaling, so previews never compound.
class QWidget;

namespace vantrel {

inline constexpr const char* DISPLAY_BASE_POINT_SIZE_PROPERTY = "vantrelDisplayBasePointSize";

// base_px * scale rounded half to even within min_px..max_px; a scale that
// is not finite keeps base_px.
int scaled_for_scale(double scale, double base_px, int min_px, int max_px);
void apply_scaled_display_font(QWidget* widget, double scale, double min_pt = 7.0, double max_pt = 16.0);

}  // namespace vantrel
