#pragma once
// The three hooks a bottom dock is placed with, filled in one place by the
// window's docks: the new dock registered under its key and configured for
// the bottom area, its first opening tabbed beside its neighbour, and its
// showing as the one open dock of its edge.
#include <functional>

class QDockWidget;

namespace vantrel {

struct DockPlacement {
  std::function<void(QDockWidget*)> register_dock;
  std::function<void(QDockWidget*)> place_first_open;
  std::function<void(QDockWidget*)> show_dock;
};

}  // namespace vantrel
