#pragma once
// What the Accounts and Symbols docks ask of the window's frame: a sidebar
// dock's frame under its edge-tab key, the theme the window shows with each
// dock's own style applied for it, and the dock content's scaled sizes. The
// main window answers it. GUI thread.
#include <QString>

namespace vantrel {

struct SidebarDockFrame;

class SidebarDockHost {
 public:
  virtual ~SidebarDockHost() = default;
  virtual SidebarDockFrame build_sidebar_frame(const char* key, const QString& title,
                                               const QString& object_name, const QString& header) = 0;
  // "light" or "dark".
  virtual QString sidebar_theme() const = 0;
  virtual void apply_accounts_dock_theme(const QString& theme) = 0;
  virtual void apply_symbol_dock_theme(bool light) = 0;
  // A size for the dock content at the display scale, within lo..hi.
  virtual int scaled_dock_content_px(double base, int lo, int hi) const = 0;
};

}  // namespace vantrel
