#pragma once
// The window's five docks by edge-tab key, the two edge tab bars that open
// and close them, the chrome every dock shares, the fixes applied when a dock
// floats or docks again, and the dock themes.
#include <QColor>
#include <QIcon>
#include <QMetaObject>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "presentation/shell/dock_policy.h"
#include "ui/common/dock_pieces.h"
#include "ui/common/dock_placement.h"

class QDockWidget;
class QEvent;
class QMainWindow;
class QObject;
class QPushButton;
class QTabBar;
class QToolBar;
class QWidget;

namespace vantrel {

class ChartPanel;

// Sizes of the edge tabs for a `dockTabsScale`.
struct EdgeTabMetrics {
  int radius, pad_v, pad_h, margin, min_width, font_px, left_min_height, left_max_width, bottom_min_width,
      bottom_min_height, left_icon, bottom_icon;
};
EdgeTabMetrics edge_tab_metrics(double scale);
// The edge-tab style sheet of one bar ("dark" unless the mode is "light").
QString edge_tab_stylesheet(const EdgeTabMetrics& m, const QString& mode, bool left);

// Qt keeps a current tab once a bar has tabs, so "no dock open" is a
// property the edge-tab style draws as no selection.
inline constexpr const char* NO_TAB_PROPERTY = "vantrelNoTab";
void set_no_tab_selected(QTabBar* bar, bool none);
// The selected edge tab, -1 when no dock of the edge is open.
int edge_tab_index(const QTabBar* bar);

// What the docks ask of the features around them goes out as signals; the
// window connects each to the feature that answers it.
class WindowDocks : public QObject {
  Q_OBJECT

 public:
  struct Dependencies {
    QMainWindow& window;
    const std::vector<ChartPanel*>& panels;
    // The menu bar's plan combo, whose text is realigned after its layout changed (null: none).
    QObject* plan_combo = nullptr;
  };
  explicit WindowDocks(Dependencies dependencies);

  // ---- registry
  // The builders store their dock under its key before configuring it.
  void set_dock(const std::string& key, QDockWidget* dock);
  QDockWidget* dock_by_edge_tab_key(const std::string& key) const;
  std::string edge_tab_key_for_dock(const QDockWidget* dock) const;
  static bool dock_is_wide_sidebar(const QDockWidget* dock);

  // ---- start-up
  // The two sidebars, built and registered before, tabbed and hidden.
  void init_default_docks();
  void init_edge_dock_tabs();
  void collapse_default_docks_for_edge_tabs();

  // ---- tabs
  void bind_edge_dock_tab_sync(const std::string& key, QDockWidget* dock);
  void sync_edge_dock_tabs();
  void on_left_edge_tab_clicked(int index);
  void on_bottom_edge_tab_clicked(int index);
  // The bottom docks that can be built now:
  // a bottom tab whose dock neither exists nor is offered is disabled with
  // the tip, and a click on it asks for nothing.
  void set_offered_bottom_docks(std::set<BottomDock> docks);
  void refresh_bottom_tab_availability();
  void show_dock(QDockWidget* dock);
  void hide_redundant_dock_tab_bars();
  void apply_edge_dock_tabs_theme();
  void apply_edge_dock_tab_icons();
  QIcon resolve_edge_tab_icon(const QString& base_name) const;
  QIcon make_accounts_edge_icon() const;
  QIcon make_pendings_edge_icon() const;
  QTabBar* left_edge_tabbar() const { return left_tabbar_; }
  QTabBar* bottom_edge_tabbar() const { return bottom_tabbar_; }
  QToolBar* left_edge_toolbar() const { return left_toolbar_; }
  QToolBar* bottom_edge_toolbar() const { return bottom_toolbar_; }

  // ---- dock chrome
  void configure_dock_widget(QDockWidget* dock, Qt::DockWidgetArea area);
  void apply_dock_widget_chrome(QDockWidget* dock);
  void on_dock_top_level_changed(QDockWidget* dock, bool floating);

  // ---- themes of the docks
  void set_theme(const QString& mode) { theme_ = mode; }
  const QString& theme() const { return theme_; }
  void set_dock_tabs_scale(double scale) { dock_tabs_scale_ = scale; }
  void apply_live_trades_theme();
  void apply_trade_accounts_dock_theme();
  void apply_symbol_dock_theme();
  void center_on_main(QWidget* widget);
  QWidget* make_live_trades_close_cell(qint64 ticket, const QString& symbol, bool inflight);
  // The close-button styler of the positions family; the default gives the
  // button its size and "×".
  void set_live_close_button_styler(std::function<void(QPushButton*)> styler) {
    close_styler_ = std::move(styler);
  }

  // ---- window events (called by the window's handlers)
  void on_window_state_changed();
  void on_window_resized();
  void on_window_shown();
  // Never consumes an event; cheap for objects it does not watch.
  void filter_event(QObject* watched, QEvent* event);
  // Trade tables whose layout moves their columns button ("trade_history",
  // "live_trades", "pending_orders").
  void set_trade_table(const std::string& key, QWidget* table);
  // Null until its dock built it.
  QWidget* trade_table(const std::string& key) const;

  // The placement of the bottom dock `which`, tabbed on its first opening
  // with the dock `beside` when that one exists. The docks are looked up at
  // each call: a feature may be built before them.
  static DockPlacement bottom_dock_placement(std::function<WindowDocks&()> docks, BottomDock which,
                                             BottomDock beside);

  // ---- what the sidebar operations plug in; each takes a wide sidebar
  struct SidebarOperations {
    std::function<void(QDockWidget*)> show;          // the dock is to be shown
    std::function<void(QDockWidget*)> apply_limits;  // built, floated, window resized or shown
    std::function<void(QDockWidget*)> redock;        // after it docked again, at 0 and 80 ms
    std::function<void(QDockWidget*)> remember;      // the user resized it
    std::function<void()> retabify;                  // both built at start-up
  };
  void set_sidebar_operations(SidebarOperations ops) { sidebar_ops_ = std::move(ops); }

 signals:
  // The symbols sidebar was built or opened: its list is brought up to date.
  void symbols_refresh_requested();
  // The accounts sidebar was built or opened: the Trade Accounts menu follows.
  void trade_accounts_menu_refresh_requested();
  // An offered bottom dock's tab was clicked while its dock is hidden.
  void bottom_dock_requested(BottomDock dock);
  // A dock was configured: the display settings reach its content.
  void dock_content_added();
  // The symbols dock restyled: its rows follow.
  void symbol_rows_restyle_requested();
  // The Live Trades dock restyled: the trade tables follow.
  void trade_tables_restyle_requested();
  // The columns button of a trade table ("live_trades", ...): its style,
  // and its place once its table's layout moved.
  void columns_button_restyle_requested(const std::string& key, const QString& border, const QString& header,
                                        const QString& text);
  void columns_button_place_requested(const std::string& key);
  // A Live Trades close cell was pressed.
  void position_close_requested(qint64 ticket, const std::string& symbol);
  // The plan combo's layout changed: its text is realigned.
  void plan_combo_alignment_requested();
  void window_shown();

 private:
  struct Binding {
    QPointer<QDockWidget> dock;
    QMetaObject::Connection visibility, top_level;
  };
  void build_edge_bar(bool left);
  void hide_tab_bars_now_and_next_turn();
  void show_sidebar_dock(QDockWidget* dock);
  // The sidebar limits of a dock; nothing for other docks or without the operations.
  void sidebar_limits(QDockWidget* dock);
  void refresh_chrome_of_all_docks();
  void refresh_trade_accounts_menu();

  Dependencies d_;
  QMainWindow& window_;
  // Context of every connection that calls back into this object: the
  // window outlives it while Qt hides the docks in ~QWidget.
  QObject alive_;
  std::map<std::string, QPointer<QDockWidget>> docks_;
  std::map<std::string, Binding> hooks_;
  QToolBar* left_toolbar_ = nullptr;
  QToolBar* bottom_toolbar_ = nullptr;
  QTabBar* left_tabbar_ = nullptr;
  QTabBar* bottom_tabbar_ = nullptr;
  QString theme_ = QStringLiteral("dark");
  double dock_tabs_scale_ = 1.0;
  std::function<void(QPushButton*)> close_styler_;
  std::map<std::string, QPointer<QWidget>> trade_tables_;
  std::set<BottomDock> offered_bottom_docks_;
  SidebarOperations sidebar_ops_;
};

}  // namespace vantrel
