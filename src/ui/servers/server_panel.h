#pragma once
// The frameless "Servers" panel over the main window: the data servers with
// their last ping and link quality, the active one marked, a refresh, and a
// row to add a server of one's own. It holds no server logic: the window
// feeds it the manager's rows and active base URL and forwards its requests
// (row choice, refresh, add) to the manager.
#include <QDialog>
#include <QString>

#include <string>

#include "core/json.h"
#include "ui/common/shell_widgets.h"
#include "ui/servers/data_servers.h"

class QHBoxLayout;
class QIcon;
class QLabel;
class QLineEdit;
class QTableWidget;
class QToolButton;
class QVBoxLayout;

namespace vantrel {

// "NA" for no history or no success among the last five pings; else one
// "|" per success.
std::string server_link_bars(const Json& history);
// The round-trip time rounded (halves to even) with " ms"; without one "-"
// for a row with a host and "NA" for a row without.
std::string server_ping_text(const Json& row);

class ServerPanel : public QDialog,
                    public ServerPanelPort,
                    public ThemedControl,
                    public DisplayScaledControl {
  Q_OBJECT
 public:
  explicit ServerPanel(QWidget* parent = nullptr);

  // The window's port.
  bool available() const override { return true; }
  void connect_actions(Actions actions) override;
  bool is_visible() const override { return isVisible(); }
  void hide() override { QDialog::hide(); }
  void update_servers(const Json& rows) override;
  void set_active_base_url(const std::string& base_url) override;
  // Empty when no row is current or the current row is not among the rows.
  std::string selected_base_url() const override;
  void apply_display_settings(const Json& settings) override;
  QWidget* widget() override { return this; }
  void show_over_window(QWidget* window) override;

  // "light", or dark for anything else.
  void apply_theme(const QString& mode) override;
  // Fits the size and moves the panel over the middle of its parent,
  // kept 6 px inside the screen's available area.
  void _center_on_parent();

  // The content scale and a size scaled by it (halves to even, clamped).
  double _content_scale() const;
  int _scaled_px(double base, int minimum, int maximum) const;

  const QString& theme_mode() const { return mode_; }
  const std::string& active_base_url() const { return active_base_url_; }
  QLabel* title() const { return title_; }
  QTableWidget* table() const { return table_; }
  QToolButton* btn_add() const { return btn_add_; }
  QToolButton* btn_refresh() const { return btn_refresh_; }
  QToolButton* btn_close() const { return btn_close_; }
  QToolButton* btn_save() const { return btn_save_; }
  QToolButton* btn_cancel() const { return btn_cancel_; }
  QWidget* add_row() const { return add_row_; }
  QLineEdit* name_edit() const { return name_; }
  QLineEdit* host_edit() const { return host_; }
  QLineEdit* port_edit() const { return port_; }
  QLineEdit* scheme_edit() const { return scheme_; }

 signals:
  void server_add_requested(const Json& server);

 private:
  QToolButton* _tool_button(const char* object_name);
  void _redraw();
  void _toggle_add();
  void _emit_add();
  void _cancel_add();
  void _clear_add_fields();
  void _apply_display_font(QWidget* widget, double base_pt);
  void _apply_display_sizing();
  QIcon _resolve_icon(const char* file_name) const;

  QString mode_ = QStringLiteral("dark");
  std::string active_base_url_;
  Json display_settings_;
  Json rows_ = Json::array();
  Actions actions_;
  bool redrawing_ = false;

  QVBoxLayout* layout_ = nullptr;
  QLabel* title_ = nullptr;
  QToolButton* btn_add_ = nullptr;
  QToolButton* btn_refresh_ = nullptr;
  QToolButton* btn_close_ = nullptr;
  QToolButton* btn_save_ = nullptr;
  QToolButton* btn_cancel_ = nullptr;
  QTableWidget* table_ = nullptr;
  QWidget* add_row_ = nullptr;
  QLineEdit* name_ = nullptr;
  QLineEdit* host_ = nullptr;
  QLineEdit* port_ = nullptr;
  QLineEdit* scheme_ = nullptr;
};

}  // namespace vantrel
