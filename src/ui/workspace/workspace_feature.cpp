#include "ui/workspace/workspace_feature.h"

#include <QComboBox>
#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTimer>

#include <algorithm>

#include "application/workspace/plan_records.h"
#include "core/config.h"
#include "core/result.h"
#include "core/value_rules.h"
#include "storage/sqlite_store.h"
#include "ui/better_combo_box.h"
#include "ui/main_window.h"
#include "ui/main_window_docks.h"
#include "ui/main_window_families.h"
#include "ui/main_window_menus.h"
#include "ui/main_window_theme.h"
#include "ui/main_window_commands.h"
#include "ui/guarded_connect.h"

namespace vantrel {

namespace main_window_plans_cpp {

constexpr const char* kSingleEntry = "Single-Chart";
constexpr const char* kSingleData = "single";
constexpr const char* kNoSymbolFallback = "BTCUSD";

// A plan id as stored: a whole number (also as text), else none.
std::optional<long long> plan_id_of(const Json& value) {
  return to_whole_int(value);
}

QRect edit_field_rect(QComboBox& combo) {
  QStyleOptionComboBox option;
  option.initFrom(&combo);
  option.editable = combo.isEditable();
  option.frame = combo.hasFrame();
  option.currentText = combo.currentText();
  return combo.style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, &combo);
}

void put_symbol(QComboBox* combo, const std::string& symbol) {
  if (!combo || symbol.empty()) return;
  const QSignalBlocker quiet(combo);
  const QString text = QString::fromStdString(symbol);
  int index = combo->findText(text);
  if (index < 0) {
    combo->addItem(text);
    index = combo->count() - 1;
  }
  combo->setCurrentIndex(index);
}

}  // namespace main_window_plans_cpp

// Construction's restore, once the public-message bar is built: the combo is
// refilled and the reply plan restored before the workspace reopens.
void MainWindow::_restore_snapshot() {
  plans_->_reload_plan_combo();
  plans_->_restore_reply_plan_selection();
  plans_->_restore_snapshot();
}

MainWindowPlans::MainWindowPlans(MainWindow& window) : window_(window) {
  MainWindowMenus& menus = window_.menus();
  if (QComboBox* combo = menus.plan_combo()) {
    guarded_connect(combo, &QComboBox::currentIndexChanged, &window_, "MainWindow._on_plan_changed",
                    [this](int index) { _on_plan_changed(index); });
  }
  menus.bind(CommandId::PlanManager, &window_, [this] { _open_plan_manager(); });
  menus.bind(CommandId::ReplyPlanManager, &window_, [this] { _open_reply_plan_manager(); });
  menus.bind(CommandId::MoneyManagement, &window_, [this] { _open_money_management_setting_dialog(); });
  menus.bind(CommandId::SymbolList, &window_, [this] { _open_symbol_list_dialog(); });
}

std::vector<Json> MainWindowPlans::read_plans() const {
  Result<std::vector<Json>> plans = window_.store().get_plans();
  return plans.ok ? plans.data : std::vector<Json>{};
}

std::vector<std::string> MainWindowPlans::active_symbols() const {
  std::vector<std::string> symbols;
  symbols = window_.accounts_family().active_symbols_for_ui(window_);
  return symbols;
}

void MainWindowPlans::select_index(int index) {
  QComboBox* combo = window_.menus().plan_combo();
  if (!combo) return;
  const QSignalBlocker quiet(combo);
  combo->setCurrentIndex(index);
}

int MainWindowPlans::index_of_plan(long long plan_id) const {
  QComboBox* combo = window_.menus().plan_combo();
  if (!combo) return -1;
  for (int i = 1; i < combo->count(); ++i) {
    const QVariant data = combo->itemData(i);
    bool ok = false;
    const long long id = data.toLongLong(&ok);
    if (ok && id == plan_id) return i;
  }
  return -1;
}

void MainWindowPlans::open_single(const std::string& symbol, const std::string& timeframe) {
  main_window_plans_cpp::put_symbol(window_.menus().single_symbol_combo(), symbol);
  window_._activate_single(symbol, timeframe);
}

// ---- combo

void MainWindowPlans::_reload_plan_combo() {
  const std::vector<Json> plans = read_plans();
  if (QComboBox* combo = window_.menus().plan_combo()) {
    const QSignalBlocker quiet(combo);
    combo->clear();
    combo->addItem(QString::fromLatin1(main_window_plans_cpp::kSingleEntry),
                   QString::fromLatin1(main_window_plans_cpp::kSingleData));
    for (const Json& plan : plans) {
      const std::optional<long long> id = main_window_plans_cpp::plan_id_of(plan.value("id", Json()));
      if (!id) continue;
      combo->addItem(QString::fromStdString(to_text(plan.value("name", Json("")))), QVariant::fromValue(*id));
    }
    _ensure_plan_combo_text_capacity();
    _enforce_plan_combo_text_alignment();
    QTimer::singleShot(0, combo, [this] {
      window_._safe_call("_enforce_plan_combo_text_alignment",
                         [this] { _enforce_plan_combo_text_alignment(); });
    });
  }
  if (QComboBox* symbols = window_.menus().single_symbol_combo()) {
    const QSignalBlocker quiet(symbols);
    symbols->clear();
    for (const std::string& symbol : active_symbols()) symbols->addItem(QString::fromStdString(symbol));
    symbols->hide();
  }
}

void MainWindowPlans::_ensure_plan_combo_text_capacity() {
  QComboBox* combo = window_.menus().plan_combo();
  if (!combo || !combo->lineEdit()) return;
  const QRect field = main_window_plans_cpp::edit_field_rect(*combo);
  const int chrome = std::max(0, combo->width() - field.width());
  const int text = QFontMetrics(combo->lineEdit()->font())
                       .horizontalAdvance(QString::fromLatin1(main_window_plans_cpp::kSingleEntry));
  const int required = std::max(MAIN_PLAN_COMBO_MIN_WIDTH, text + chrome + 6);
  if (combo->maximumWidth() < required) combo->setMaximumWidth(required);
  if (combo->minimumWidth() < required) combo->setMinimumWidth(required);
}

void MainWindowPlans::_enforce_plan_combo_text_alignment() {
  QComboBox* combo = window_.menus().plan_combo();
  if (!combo) return;
  // The window's event filter runs this on the combo's layout and style
  // events: each setter only where the value differs, or the margins' and
  // geometry's own layout requests call it again without end.
  if (QLineEdit* edit = combo->lineEdit()) {
    if (edit->alignment() != Qt::AlignCenter) edit->setAlignment(Qt::AlignCenter);
    if (edit->textMargins() != QMargins()) edit->setTextMargins(0, 0, 0, 0);
    QRect field = main_window_plans_cpp::edit_field_rect(*combo);
    field.translate(combo->rect().center().x() - field.center().x(), 0);
    if (edit->geometry() != field) edit->setGeometry(field);
    if (edit->cursorPosition() != 0) edit->setCursorPosition(0);
    if (edit->hasSelectedText()) edit->deselect();
  }
  const QVariant centred = QVariant(int(Qt::AlignCenter));
  for (int i = 0; i < combo->count(); ++i) {
    if (combo->itemData(i, Qt::TextAlignmentRole) != centred)
      combo->setItemData(i, centred, Qt::TextAlignmentRole);
  }
}

// ---- workspace of the last run and the user's choice

void MainWindowPlans::_restore_snapshot() {
  CandleStore& store = window_.store();
  std::string mode = store.get_state("mode", "plan");
  if (mode != "plan" && mode != "single") mode = "plan";
  const std::vector<std::string> symbols = active_symbols();
  if (mode == "single") {
    std::string symbol = store.get_state("single_symbol", "");
    const std::string tf = store.get_state("single_tf", "M1");
    select_index(0);
    main_window_plans_cpp::put_symbol(window_.menus().single_symbol_combo(), symbol);
    if (symbol.empty())
      symbol = symbols.empty() ? std::string(config::DEFAULT_SYMBOLS.front()) : symbols.front();
    window_._activate_single(symbol, tf.empty() ? "M1" : tf);
    return;
  }
  const std::optional<long long> last =
      main_window_plans_cpp::plan_id_of(Json(store.get_state("last_plan_id", "")));
  const std::vector<Json> plans = read_plans();
  if (plans.empty()) {
    const std::string symbol = symbols.empty() ? main_window_plans_cpp::kNoSymbolFallback : symbols.front();
    select_index(0);
    open_single(symbol, "M1");
    return;
  }
  std::optional<long long> id;
  for (const Json& plan : plans) {
    if (last && main_window_plans_cpp::plan_id_of(plan.value("id", Json())) == last) id = last;
  }
  if (!id) id = main_window_plans_cpp::plan_id_of(plans.front().value("id", Json()));
  if (!id) return;
  const int index = index_of_plan(*id);
  select_index(index >= 1 ? index : 1);
  window_._activate_plan(*id);
}

void MainWindowPlans::_on_plan_changed(int index) {
  window_.save_current_workspace_splitter_state();
  QComboBox* combo = window_.menus().plan_combo();
  const QVariant data = combo && index >= 0 ? combo->itemData(index) : QVariant();
  if (index == 0 || data.toString() == QLatin1String(main_window_plans_cpp::kSingleData)) {
    CandleStore& store = window_.store();
    std::string symbol = to_upper(trim(store.get_state("single_symbol", "")));
    std::string tf = to_upper(trim(store.get_state("single_tf", "M1")));
    if (tf.empty()) tf = "M1";
    if (symbol.empty()) {
      const std::vector<std::string> symbols = active_symbols();
      symbol = symbols.empty() ? main_window_plans_cpp::kNoSymbolFallback : symbols.front();
    }
    open_single(symbol, tf);
    return;
  }
  bool ok = false;
  const long long id = data.toLongLong(&ok);
  if (!ok) return;
  window_._activate_plan(id);
}

void MainWindowPlans::_open_plan_manager() {
  MainWindow& w = window_;
  w.save_current_workspace_splitter_state();
  const std::string mode = w.active_mode().empty() ? "plan" : w.active_mode();
  const std::optional<long long> active_id = w.active_plan_id();
  std::string old_layout;
  bool had_active = false;
  for (const Json& plan : read_plans()) {
    if (active_id && main_window_plans_cpp::plan_id_of(plan.value("id", Json())) == active_id) {
      old_layout = to_text(plan.value("layout_code", Json("")));
      had_active = true;
    }
  }
  w.dialogs_family().run_plan_manager(w);
  _reload_plan_combo();
  const std::vector<Json> plans = read_plans();

  bool reactivate = false;
  if (mode == "plan" && active_id) {
    reactivate = true;
    for (const Json& plan : plans) {
      if (main_window_plans_cpp::plan_id_of(plan.value("id", Json())) != active_id) continue;
      reactivate = !had_active || to_text(plan.value("layout_code", Json(""))) != old_layout;
    }
  }
  if (reactivate) {
    if (!plans.empty()) {
      const std::optional<long long> first =
          main_window_plans_cpp::plan_id_of(plans.front().value("id", Json()));
      select_index(1);
      if (first) w._activate_plan(*first);
    } else {
      const std::vector<std::string> symbols = active_symbols();
      select_index(0);
      open_single(symbols.empty() ? main_window_plans_cpp::kNoSymbolFallback : symbols.front(), "M1");
    }
    return;
  }
  if (mode == "single" || !active_id) {
    select_index(0);
    return;
  }
  const int index = index_of_plan(*active_id);
  select_index(index >= 1 ? index : 0);
}

// ---- reply plans

std::vector<Json> MainWindowPlans::_load_reply_plans() const {
  return read_reply_plans(window_.store().get_kv(REPLY_PLANS_KEY, std::string("[]")).value_or("[]"));
}

std::optional<Json> MainWindowPlans::_find_reply_plan(const Json& plan_id) const {
  const std::optional<long long> wanted = main_window_plans_cpp::plan_id_of(plan_id);
  if (!wanted) return std::nullopt;
  for (const Json& plan : _load_reply_plans()) {
    if (main_window_plans_cpp::plan_id_of(plan.value("id", Json())) == wanted) return plan;
  }
  return std::nullopt;
}

QString MainWindowPlans::_format_reply_plan_label(const QString& name) {
  const QString text = name.trimmed();
  if (text.size() > REPLY_PLAN_LABEL_MAX_CHARS)
    return text.left(REPLY_PLAN_LABEL_KEPT_CHARS) + QStringLiteral("...");
  return text;
}

void MainWindowPlans::_update_reply_plan_label() {
  QLabel* label = window_.menus().reply_plan_label();
  if (!label) return;
  const std::optional<Json> plan =
      active_reply_plan_id_ ? _find_reply_plan(Json(*active_reply_plan_id_)) : std::nullopt;
  if (!plan) {
    label->clear();
    label->setToolTip(QString());
    return;
  }
  const QString name = QString::fromStdString(to_text(plan->value("name", Json("")))).trimmed();
  label->setText(_format_reply_plan_label(name));
  label->setToolTip(name);
}

void MainWindowPlans::_set_active_reply_plan(const Json& plan_id) {
  active_reply_plan_id_ = main_window_plans_cpp::plan_id_of(plan_id);
  (void)window_.store().set_state(
      "reply_plan_id", active_reply_plan_id_ ? std::to_string(*active_reply_plan_id_) : std::string());
  _update_reply_plan_label();
}

void MainWindowPlans::_restore_reply_plan_selection() {
  active_reply_plan_id_.reset();
  active_reply_plan_id_ =
      main_window_plans_cpp::plan_id_of(Json(window_.store().get_state("reply_plan_id", "")));
  _update_reply_plan_label();
}

void MainWindowPlans::_open_reply_plan_manager() {
  MainWindow& w = window_;
  ReplyPlanDialogResult result;
  const std::string theme = w.theme_family().mode().empty() ? "dark" : w.theme_family().mode();
  result = w.dialogs_family().run_reply_plan_manager(w, active_reply_plan_id_, theme);
  // The dialog may have deleted the active plan, whatever it answered.
  if (active_reply_plan_id_ && !_find_reply_plan(Json(*active_reply_plan_id_)))
    _set_active_reply_plan(Json());
  if (result.accepted && result.selected_plan_id) _set_active_reply_plan(Json(*result.selected_plan_id));
}

// ---- shortcut buttons

void MainWindowPlans::_open_money_management_setting_dialog() {
  const Result<bool> ran = capture("MainWindow._open_money_management_setting_dialog", [&] {
    window_.dialogs_family().run_money_management_dialog(window_);
    return true;
  });
  if (!ran.ok) {
    QMessageBox::critical(
        &window_, QStringLiteral("Money Management"),
        QStringLiteral("Failed to open Money Management dialog.\n\n") + QString::fromStdString(ran.error));
  }
}

QDialog* MainWindowPlans::symbol_list_modal() const {
  return symbol_list_modal_;
}

void MainWindowPlans::_open_symbol_list_dialog() {
  MainWindow& w = window_;
  if (!symbol_list_modal_) symbol_list_modal_ = w.accounts_family().build_symbol_list_modal(w);
  QDialog* dialog = symbol_list_modal_;
  if (!dialog) return;
  w.accounts_family().refresh_symbol_list_dialog(w);
  w.docks().center_on_main(dialog);
  dialog->show();
  dialog->raise();
  dialog->activateWindow();
}

}  // namespace vantrel
