#pragma once
// The two wide sidebars of the window (the Symbols and Accounts docks) as
// one panel: they sit tabbed in the left dock area, one shown at a time, and
// share one width that follows the user's last resize within the limits of
// the dock policy. A floating sidebar or one docked elsewhere has no
// maximum; one dragged out of the left area is brought back once it docks.
#include <QObject>
#include <QPointer>
#include <QString>

#include "ui/common/sidebar_dock_frame.h"

class QDockWidget;
class QMainWindow;
class QVBoxLayout;
class QWidget;

namespace vantrel {

class WindowDocks;
class WindowTheme;

// What both sidebars are built on (see SidebarDockFrame).
SidebarDockFrame build_sidebar_dock_frame(QMainWindow& window, WindowDocks& docks, const char* key,
                                          const QString& title, const QString& object_name,
                                          const QString& header);
// "light" or "dark": the theme last applied to the window, else its stored mode.
QString sidebar_theme_mode(const WindowTheme& theme);

class WindowSidebars {
 public:
  struct Dependencies {
    QMainWindow& window;  // where the sidebars dock
    WindowDocks& docks;
  };
  explicit WindowSidebars(Dependencies dependencies);

  // Plugs the operations into the window's docks.
  void install();

  // Every operation does nothing (or answers false, 0 or null) for a null
  // dock or one that is not a wide sidebar.
  bool _dock_is_wide_sidebar(const QDockWidget* dock) const;
  int _sidebar_default_width(const QDockWidget* dock) const;
  int _sidebar_min_width(const QDockWidget* dock) const;
  int _sidebar_max_width(const QDockWidget* dock) const;
  void _ensure_sidebar_dock_visible_width(QDockWidget* dock);
  void _apply_sidebar_dock_limits(QDockWidget* dock);
  void _remember_sidebar_width(QDockWidget* dock);
  QDockWidget* _sidebar_peer_dock(const QDockWidget* dock) const;
  void _retabify_sidebar_docks();
  void _prepare_sidebar_dock(QDockWidget* dock);
  // Hides the peer, brings the dock to the left tab group at the shared
  // width, and finishes once more at 0 and 80 ms after Qt's layout settled.
  void _show_sidebar_dock(QDockWidget* dock);

  int shared_width() const { return shared_width_; }
  QDockWidget* show_in_progress() const;

 private:
  QDockWidget* symbols_dock() const;
  QDockWidget* accounts_dock() const;
  bool docked_left_or_right(const QDockWidget* dock) const;
  // The last pass ends the show even while its resize is still being applied.
  void finish_show(QDockWidget* dock, bool last);
  // Whether a resize to the shared width was asked for.
  bool resize_to_shared_width(QDockWidget* dock);
  // Resizes to the shared width, else remembers the width the dock has.
  void settle_width(QDockWidget* dock);

  QMainWindow& window_;
  WindowDocks& docks_;
  QObject context_;
  // The one width both sidebars take; lives for the process, never stored.
  int shared_width_ = 360;
  // While set, resizes of that dock are the show's own and are not remembered.
  QPointer<QDockWidget> show_in_progress_;
};

}  // namespace vantrel
