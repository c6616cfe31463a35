#pragma once
// The chart panel's header: the drawing-tools toggle, the symbol and
// timeframe combos, the Reset View, Clear All, Reload Data, Sync Tools,
// Alerts and Properties buttons, and the four session and separator toggles
// it holds, hidden, for the main window. It keeps the symbol tooltips and the
// Sync Tools flag; what the buttons do is the panel's, told by its signals.
#include <QStringList>
#include <QWidget>

#include <array>
#include <map>

class QAbstractButton;
class QHBoxLayout;
class QToolButton;

namespace vantrel {

class BetterComboBox;
class ChartPanelScale;

inline constexpr std::array<const char*, 9> TF_OPTIONS = {"M1", "M5", "M15", "M30", "H1",
                                                          "H2", "H4", "D1",  "W1"};

// A two-letter checkable toggle of the header and the bottom bar.
QToolButton* make_chart_panel_text_toggle(QWidget* parent, const QString& text, const QString& tooltip);
// A control whose behaviour is not built is disabled and says so on hover;
// an available one gets its own tip back.
void set_chart_panel_control_available(QAbstractButton* button, bool available, const QString& tip);

class ChartPanelHeaderBar : public QWidget {
  Q_OBJECT
 public:
  explicit ChartPanelHeaderBar(QWidget* parent = nullptr);

  // The symbol combo's text, trimmed (may be empty).
  QString symbol() const;
  // The timeframe combo's text, trimmed and upper-cased; "M1" when empty.
  QString timeframe() const;

  // Refills the symbol combo, keeping the current symbol; tells nobody.
  void set_symbols(const QStringList& symbols);
  // Selects both combos (or shows texts they lack) without telling anyone.
  void set_selection(const QString& symbol, const QString& timeframe);
  void set_symbol_tooltips(const std::map<QString, QString>& tooltips);
  // Selects the timeframe code without telling anyone.
  void show_timeframe_quietly(const QString& code);

  bool sync_tools_enabled() const { return sync_tools_enabled_; }
  // Stores the flag and sets the button to it without emitting anything.
  void set_sync_tools_enabled(bool enabled);
  // Reload Data is disabled, with its reason, while a reload runs.
  void set_reload_in_progress(bool in_progress);

  void apply_scale(const ChartPanelScale& scale);
  void apply_theme(bool light);

  // Where the drawing-tools toggle sits in an ancestor, for the tools panel's anchor.
  QPoint tools_toggle_position(QWidget* ancestor) const;

  BetterComboBox* symbol_combo() const { return symbol_combo_; }
  BetterComboBox* timeframe_combo() const { return tf_combo_; }
  QToolButton* alerts_button() const { return alerts_btn_; }
  QToolButton* properties_button() const { return props_btn_; }
  QToolButton* reload_button() const { return load_data_btn_; }
  QToolButton* sync_button() const { return sync_btn_; }
  QToolButton* reset_view_button() const { return reset_view_btn_; }
  QToolButton* session_button() const { return session_btn_; }
  QToolButton* day_sep_button() const { return day_sep_btn_; }
  QToolButton* week_sep_button() const { return week_sep_btn_; }
  QToolButton* month_sep_button() const { return month_sep_btn_; }

 Q_SIGNALS:
  // The user chose another entry in either combo.
  void selection_changed();
  void tools_toggle_clicked();
  void reset_view_clicked();
  void clear_all_clicked();
  void reload_clicked();
  void sync_tools_toggled(bool enabled);
  void alerts_clicked();
  void properties_clicked();

 private:
  QToolButton* make_top_button(const QString& icon_name, const QString& tooltip);
  void apply_symbol_tooltips();
  void apply_symbol_best_width();

  QHBoxLayout* layout_ = nullptr;
  QToolButton* tools_toggle_ = nullptr;
  BetterComboBox* symbol_combo_ = nullptr;
  BetterComboBox* tf_combo_ = nullptr;
  QToolButton* reset_view_btn_ = nullptr;
  QToolButton* clear_all_btn_ = nullptr;
  QToolButton* load_data_btn_ = nullptr;
  QToolButton* sync_btn_ = nullptr;
  QToolButton* alerts_btn_ = nullptr;
  QToolButton* props_btn_ = nullptr;
  QToolButton* session_btn_ = nullptr;
  QToolButton* day_sep_btn_ = nullptr;
  QToolButton* week_sep_btn_ = nullptr;
  QToolButton* month_sep_btn_ = nullptr;
  bool sync_tools_enabled_ = true;
  std::map<QString, QString> symbol_tooltips_;
  // The combos' scaled side padding; the best-fit width leaves room for it.
  int combo_side_padding_ = 6;
};

}  // namespace vantrel
