#pragma once
// The chart panel's own colours, shared by the panel and its child widgets:
// gold on near-black in the dark theme, dark grey on white in the light one.
class QString;

namespace vantrel {

// `field_border` outlines the Sell | lot | Buy row, whose lot field has no
// fill of its own: at 3:1 against the trade panel.
struct ChartPanelColors {
  const char *active_border, *header_bg, *header_border, *primary, *primary_text, *trade_bg, *trade_border,
      *control_text, *control_bg, *control_hover, *control_border, *divider, *action_text, *field_border;
};

inline constexpr ChartPanelColors CHART_PANEL_LIGHT = {
    "#000000",        "#f2f2f2",        "rgba(0,0,0,0.12)",
    "#0b0f14",        "#ffffff",        "rgba(255,255,255,245)",
    "rgba(0,0,0,31)", "#111827",        "rgba(0,0,0,8)",
    "rgba(0,0,0,14)", "rgba(0,0,0,46)", "rgba(0,0,0,28)",
    "#111827",        "rgba(0,0,0,128)"};
inline constexpr ChartPanelColors CHART_PANEL_DARK = {"#FFD54A",
                                                      "#0a0d12",
                                                      "rgba(255,255,255,0.12)",
                                                      "#FFD54A",
                                                      "#0b0f14",
                                                      "rgba(10,13,18,245)",
                                                      "rgba(255,255,255,31)",
                                                      "#cfd8e3",
                                                      "rgba(255,255,255,15)",
                                                      "rgba(255,255,255,24)",
                                                      "rgba(255,213,74,140)",
                                                      "rgba(255,255,255,28)",
                                                      "#ffffff",
                                                      "rgba(255,213,74,140)"};

inline const ChartPanelColors& chart_panel_colors(bool light) {
  return light ? CHART_PANEL_LIGHT : CHART_PANEL_DARK;
}

// The look of the two-letter session and separator toggles.
QString chart_panel_toggle_sheet(bool light);

}  // namespace vantrel
