// The window's side of the workspace: the single chart or a stored layout
// plan built from its activation plan, one deferred chart panel per slot in
// named splitters (one per event-loop turn on a user's switch), the teardown
// of the previous workspace and the identity
// check of delayed per-panel jobs. The chooser, the chart sizes and the
// loading overlay are the workspace feature's.
#include <QComboBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QLabel>
#include <QSplitter>
#include <QStatusBar>
#include <QStringList>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariant>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>

#include "application/chart_loading/coordinator.h"
#include "application/workspace/controller.h"
#include "application/workspace/splitter_layouts.h"
#include "charting/native/native_chart_view.h"
#include "core/config.h"
#include "core/result.h"
#include "core/value_rules.h"
#include "storage/sqlite_store.h"
#include "ui/accounts/symbol_dock.h"
#include "ui/widgets/better_combo_box.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/common/guarded_connect.h"
#include "ui/main_window.h"
#include "ui/workspace/cache_first.h"
#include "ui/main_window_commands.h"
#include "ui/drawings/drawings_glue.h"
#include "ui/main_window_families.h"
#include "ui/main_window_menus.h"
#include "ui/main_window_perf.h"
#include "ui/sessions/sessions.h"
#include "ui/trading/classic_orders.h"
#include "ui/main_window_shell_widgets.h"
#include "ui/main_window_status.h"
#include "ui/main_window_theme.h"
#include "ui/main_window_tray.h"
#include "ui/replay/replay_feature.h"
#include "ui/settings/settings_feature.h"
#include "ui/trade_rays/trade_rays.h"
#include "ui/workspace/chart_lifecycle.h"
#include "ui/workspace/chart_panel_ports.h"
#include "ui/workspace/panel_state.h"
#include "ui/workspace/view_states.h"
#include "ui/workspace/workspace_feature.h"

namespace vantrel {

namespace main_window_workspace_cpp {

QString q(const std::string& text) {
  return QString::fromStdString(text);
}

// Releases an overlay owner however the activation ends.
class OverlayOwnerRelease {
 public:
  OverlayOwnerRelease(std::function<void()> release) : release_(std::move(release)) {}
  ~OverlayOwnerRelease() { release_(); }
  OverlayOwnerRelease(const OverlayOwnerRelease&) = delete;
  OverlayOwnerRelease& operator=(const OverlayOwnerRelease&) = delete;

 private:
  std::function<void()> release_;
};

QSplitter* new_splitter(Qt::Orientation orientation, const QString& name, QWidget* parent) {
  auto* splitter = new QSplitter(orientation, parent);
  splitter->setObjectName(name);
  splitter->setChildrenCollapsible(false);
  return splitter;
}

void add_panel(QSplitter& splitter, QWidget* panel) {
  splitter.addWidget(panel);
  splitter.setStretchFactor(splitter.count() - 1, 1);
  // Equal shares until a saved layout is restored: left to the size hints, a
  // panel whose chart body happened to be built first took nearly the whole
  // width on its first show.
  splitter.setSizes(QList<int>(splitter.count(), 1));
}

}  // namespace main_window_workspace_cpp

// ---- construction

void MainWindow::_build_workspace_widgets() {
  ChartLifecycle::Dependencies dependencies{
      .store = store_,
      .clock = *clock_,
      .host = *chart_data_,
      .feed = feed_.get(),
      .proxy_feed = proxy_feed_.get(),
      .bar_guard = chart_data_->bar_guard(),
      .panels = panels_,
      .panel_ports = panel_ports_,
      .live_bar_state = chart_data_->live_bar_state(),
      .replay = *replay_,
      .view_states = *view_states_,
      .coordinator = [this] { return coordinator_.get(); },
      .workspace_generation = [this] { return workspace_generation_; },
      .panel_identity = [this](ChartPanel& panel) { return _panel_identity(panel); },
      .job_matches_panel = [this](const Json& job,
                                  int slot) { return _workspace_job_matches_panel(job, slot); },
      .stream_chart_id = [this](ChartPanel& panel) { return chart_data_->stream_chart_id(panel); },
      .init_concurrency = chart_init_concurrency(runtime_profile_),
      .chart_diag = [this]() -> Json* { return status_ ? &status_->chart_diag() : nullptr; },
      .set_chart_source_decision =
          [this](const ChartSourceDecision& decision) {
            if (status_) status_->set_chart_source_decision(decision);
          },
      .theme_mode = [this] { return theme_family().mode(); },
      .apply_panel_settings =
          [this](ChartPanel& panel) {
            settings().apply_chart_panel_settings_to_panel(&panel);
            MainWindowPerf& perf = perf_tuning();
            perf._apply_perf_tuning_to_panel(&panel, perf._current_perf_tuning());
            if (sessions_->sessions_settings().is_object())
              panel.apply_sessions_settings(sessions_->sessions_settings());
          },
      .sessions_settings = [this]() -> const Json& { return sessions_->sessions_settings(); },
      .active_mode = [this] { return workspace_->active_mode(); },
      .active_plan_id = [this] { return workspace_->active_plan_id(); },
      .single_symbol_combo = [this] { return shell_widgets().single_symbol_combo; },
      .exact_account_symbol =
          [this](const std::string& symbol) {
            return accounts_family_->local_meta_exact_symbol_for_account(
                *this, selected_trade_account().local_account_id, symbol);
          },
      .decode_snapshot_error =
          [this](const std::string& message) {
            return chart_data_->decode_current_local_meta_snapshot_error(message);
          },
      .load_cached_chart =
          [this](ChartPanel& panel, const std::string& full_symbol, const std::string& timeframe, int count,
                 bool reset_view) {
            return cache_first_->load_cached_chart_into_panel(panel, full_symbol, timeframe, count,
                                                              reset_view);
          },
      .clear_startup_view_restore =
          [this](ChartPanel& panel) { cache_first_->clear_panel_startup_view_restore(panel); },
      .guarded = [this](const std::string& name,
                        const std::function<void()>& step) { return _safe_call(name, step); },
      .visible_crosshair = [this](int slot) -> std::optional<std::pair<std::string, double>> {
        const auto& state = drawings_glue_->crosshair_state();
        const auto it = state.find(slot);
        if (it == state.end() || !it->second.visible) return std::nullopt;
        return std::pair{it->second.symbol, it->second.price};
      },
      .open_price_alerts_dialog =
          [this](const std::string& symbol, std::optional<double> crosshair, std::optional<double> last,
                 int owner_chart_id, const std::function<void()>& on_change) {
            dialogs_family().open_price_alerts_dialog(*this, symbol, crosshair, last, owner_chart_id,
                                                      on_change);
          },
      .edit_price_alert =
          [this](const Json& alert, std::optional<double> last, std::optional<double> crosshair) {
            return dialogs_family().edit_price_alert(*this, alert, last, crosshair);
          },
      .dialog_parent = this,
      .on_chart_reload = options_.on_chart_reload,
      .on_lazy_load_error = options_.on_lazy_load_error,
  };
  chart_lifecycle_ = std::make_unique<ChartLifecycle>(std::move(dependencies));
  // What the others do about its news and the chart views' requests.
  ChartLifecycle* lifecycle = chart_lifecycle_.get();
  connect(lifecycle, &ChartLifecycle::chart_diag_changed, this,
          [this] { status_->refresh_chart_diag_labels(); });
  connect(lifecycle, &ChartLifecycle::chart_body_attached, this,
          [this] { schedule_workspace_overlay_hit_target_refresh(); });
  connect(lifecycle, &ChartLifecycle::visible_symbols_changed, this,
          [this] { accounts_family_->refresh_local_meta_quotes_for_visible_panels(*this); });
  connect(lifecycle, &ChartLifecycle::symbol_shown, this, [this](const std::string& symbol) {
    if (symbol_dock_) symbol_dock_->_sync_symbol_dock_selection(symbol);
  });
  connect(lifecycle, &ChartLifecycle::chart_flush_requested, this,
          [this](int chart_id) { trade_rays().schedule_chart_flush(chart_id, {}, 0); });
  connect(lifecycle, &ChartLifecycle::symbol_change_reload_guard_requested, this,
          [this](int slot) { panel_state_->schedule_symbol_change_reload_guard(slot); });
  connect(lifecycle, &ChartLifecycle::price_alert_fired, this,
          [this](const std::string& title, const std::string& message) {
            tray_->show_price_alert(title, message);
          });
  connect(lifecycle, &ChartLifecycle::session_times_fetched, this,
          [this](const Json& times) { sessions_->on_fetched_session_times(times); });
  connect(lifecycle, &ChartLifecycle::panel_crosshair, this,
          [this](int slot, const std::string& symbol, const std::string& timeframe, qint64 time, double price,
                 bool visible) {
            drawings_glue_->on_panel_crosshair(slot, symbol, timeframe, time, price, visible);
          });
  connect(
      lifecycle, &ChartLifecycle::drawings_changed, this,
      [this](int slot, const std::string& symbol, const std::string& timeframe, const std::string& drawings) {
        drawings_glue_->on_panel_drawings(slot, symbol, timeframe, drawings);
      });
  connect(lifecycle, &ChartLifecycle::drawing_move_state_changed, this,
          [this](int slot, const std::string& symbol, const std::string& timeframe, const std::string& shape,
                 bool active) {
            drawings_glue_->on_panel_drawing_move_state(slot, symbol, timeframe, shape, active);
          });
  connect(lifecycle, &ChartLifecycle::trade_positions_changed, this,
          [this](int slot, const std::string& symbol, const std::string& positions) {
            drawings_glue_->on_panel_trade_positions(slot, symbol, positions);
          });
  connect(lifecycle, &ChartLifecycle::replay_event, replay_.get(), &ReplayFeature::on_chart_replay_event);
  // The sessions dialog and the performance tuning refresh a panel's zones here.
  shell_widgets().refresh_panel_session_time_context = [this](ChartPanel* panel, const QString& zone) {
    if (panel) chart_lifecycle_->refresh_panel_session_time_context(*panel, zone.toStdString());
  };
  guarded_connect(menus_->single_symbol_combo(), &QComboBox::currentIndexChanged, this,
                  "MainWindow._on_single_symbol_changed", [this] { chart_lifecycle_->on_single_symbol_changed(); });
  menus_->bind(CommandId::ResetStorageCache, this, [this] { chart_lifecycle_->on_reset_storage_cache(); });
  placeholder_ = new QLabel(root_);
  placeholder_->setAlignment(Qt::AlignCenter);
  root_layout_->addWidget(placeholder_, 1);
  workspace_->restore();
  // With a known data server the panels load at once; otherwise the first
  // server the manager selects loads them.
  if (options_.start_collaborators && !api_base_url().empty()) _load_all_panels("initial-load");
}

std::vector<std::string> MainWindow::_workspace_active_symbols() const {
  return accounts_family_->active_symbols_for_ui(*this);
}

// ---- activation

void MainWindow::_activate_single(const std::string& symbol, const std::string& timeframe, bool in_turns) {
  using namespace main_window_workspace_cpp;
  workspace_->show_loading(WORKSPACE_LOADING_OWNER, WORKSPACE_LOADING_MESSAGE);
  const OverlayOwnerRelease release([this] { workspace_->hide_loading(WORKSPACE_LOADING_OWNER); });
  _safe_call("_activate_single", [&] {
    SingleWorkspaceRequest request;
    request.symbol = symbol;
    request.timeframe = timeframe;
    request.active_symbols = _workspace_active_symbols();
    for (std::string_view s : config::DEFAULT_SYMBOLS) request.default_symbols.emplace_back(s);
    request.sync_tools_enabled = panel_state_->load_sync_tools_enabled(0);
    const WorkspaceActivationPlan plan = single_workspace_activation_plan(request);
    workspace_->set_active_workspace("single", std::nullopt);
    _apply_workspace_store_state(plan);
    _clear_container();
    _install_workspace_container(_workspace_container_for_plan(plan, request.active_symbols, in_turns));
    if (!in_turns) _finish_workspace_activation(plan);
  });
}

void MainWindow::_activate_plan(qint64 plan_id, bool in_turns) {
  using namespace main_window_workspace_cpp;
  workspace_->show_loading(WORKSPACE_LOADING_OWNER, WORKSPACE_LOADING_MESSAGE);
  const OverlayOwnerRelease release([this] { workspace_->hide_loading(WORKSPACE_LOADING_OWNER); });
  _safe_call("_activate_plan", [&] {
    std::optional<Json> found;
    for (const Json& plan : store_.get_plans().data) {
      if (plan.is_object() && to_int_or(plan.value("id", Json()), 0) == plan_id) found = plan;
    }
    if (!found) {
      _set_placeholder(QStringLiteral("No plans."));
      return;
    }
    workspace_->set_active_workspace("plan", plan_id);
    _clear_container();
    PlanWorkspaceRequest request;
    request.plan_id = plan_id;
    request.layout_code = to_text(found->value("layout_code", Json("")));
    request.saved_charts = store_.get_plan_charts(plan_id).data;
    request.active_symbols = _workspace_active_symbols();
    for (std::string_view s : config::DEFAULT_SYMBOLS) request.default_symbols.emplace_back(s);
    for (int slot = 0; slot < WORKSPACE_MAX_SLOTS; ++slot) request.sync_tools_by_slot[slot] = panel_state_->load_sync_tools_enabled(slot);
    const WorkspaceActivationPlan plan = plan_workspace_activation_plan(request);
    _apply_workspace_store_state(plan);
    _install_workspace_container(_workspace_container_for_plan(plan, request.active_symbols, in_turns));
    // Built in turns, the last panel's turn finishes it.
    if (panels_.size() == plan.panels.size()) _finish_workspace_activation(plan);
  });
}

void MainWindow::_apply_workspace_store_state(const WorkspaceActivationPlan& plan) {
  for (const auto& [key, value] : plan.store_state) (void)store_.set_state(key, value);
}

ChartPanel* MainWindow::_create_workspace_panel(const PanelWorkspaceSpec& spec,
                                                const std::vector<std::string>& symbols, QWidget* parent) {
  using main_window_workspace_cpp::q;
  if (options_.before_workspace_panel) options_.before_workspace_panel(spec.slot);
  QStringList list;
  for (const std::string& symbol : symbols) list << q(symbol);
  const int slot = spec.slot;
  ChartPanel::Services services;
  if (options_.create_chart_view) {
    services.create_view = [hook = options_.create_chart_view, slot] { return hook(slot); };
  }
  auto* panel = new ChartPanel(
      list,
      [this, slot](const QString& symbol, const QString& timeframe) {
        _safe_call("_on_panel_changed", [&] {
          chart_lifecycle_->on_panel_changed(slot, symbol.toStdString(), timeframe.toStdString());
        });
      },
      parent, /*defer_view=*/true, services);
  _panel_identity(*panel);
  panel->set_api_base_url(q(api_base_url()));
  panel->set_panel_id(Json(slot));
  panel->set_chart_id(Json(spec.chart_id));
  guarded_connect(panel, &ChartPanel::load_data_requested, this, "MainWindow._on_load_data",
                  [this, slot] { chart_lifecycle_->on_load_data(slot); });
  guarded_connect(panel, &ChartPanel::alerts_requested, this, "MainWindow._on_price_alerts",
                  [this, slot] { chart_lifecycle_->on_price_alerts(slot); });
  guarded_connect(panel, &ChartPanel::trade_action_requested, this, "MainWindow._on_trade_action_requested",
                  [this, panel](const Json& request) {
                    if (classic_orders_) classic_orders_->place_panel_request(panel->chart_id(), request);
                  });
  guarded_connect(panel, &ChartPanel::session_times_updated, this,
                  "MainWindow._on_panel_session_times_updated",
                  [this](const Json& times) { chart_lifecycle_->on_panel_session_times_updated(times); });
  _connect_panel_settings(panel, slot);
  apply_panel_availability(panel);
  panel->set_sync_tools_enabled(spec.sync_tools_enabled, false);
  chart_lifecycle_->set_suppress_force_reset(true);
  panel->set_selection(q(spec.symbol), q(spec.timeframe));
  chart_lifecycle_->set_suppress_force_reset(false);
  store_.upsert_chart(Json(spec.chart_id), panel->symbol().toStdString(), panel->timeframe().toStdString(),
                      panel->sync_tools_enabled());
  panel_state_->remember_panel_symbol_pair(slot, panel->symbol().toStdString(), panel->timeframe().toStdString());
  panel_state_->connect_panel(*panel, slot);
  return panel;
}

ChartPanel* MainWindow::_add_workspace_panel(const PanelWorkspaceSpec& spec, const std::vector<std::string>& symbols,
                                             QWidget* parent) {
  ChartPanel* panel = _create_workspace_panel(spec, symbols, parent);
  panels_.push_back(panel);
  panel_ports_.push_back(std::make_unique<ChartPanelLoadingPort>(*panel));
  return panel;
}

QWidget* MainWindow::_workspace_container_for_plan(const WorkspaceActivationPlan& plan,
                                                   const std::vector<std::string>& symbols, bool in_turns) {
  using namespace main_window_workspace_cpp;
  // Built inside the window and its panels in place: a polished panel that
  // changes parent has its style sheet applied again to every child.
  auto* container = new QWidget(root_);
  container->hide();
  // Known at once, so a panel that fails to build is cleared with the rest.
  container_ = container;
  auto* layout = new QVBoxLayout(container);
  layout->setContentsMargins(0, 0, 0, 0);
  const bool single = plan.mode == "single";
  layout->setSpacing(single ? 0 : 10);
  const auto add = [&](const PanelWorkspaceSpec& spec, QWidget* parent) {
    return _add_workspace_panel(spec, symbols, parent);
  };
  if (single) {
    if (in_turns) {
      (void)plan.panels.at(0);
      _build_workspace_panels_in_turns(plan, symbols, {nullptr});
      return container;
    }
    layout->addWidget(add(plan.panels.at(0), container), 1);
    return container;
  }
  if (plan.rows <= 1 || plan.cols <= 1) {
    auto* root = new_splitter(plan.rows > 1 ? Qt::Vertical : Qt::Horizontal,
                              QStringLiteral("vantrelWorkspaceSplitterRoot"), container);
    layout->addWidget(root, 1);
    if (in_turns) {
      _build_workspace_panels_in_turns(plan, symbols, std::vector<QSplitter*>(plan.panels.size(), root));
      return container;
    }
    for (const PanelWorkspaceSpec& spec : plan.panels) add_panel(*root, add(spec, root));
    return container;
  }
  std::vector<QSplitter*> rows;
  for (int row = 0; row < plan.rows; ++row) {
    rows.push_back(new_splitter(Qt::Horizontal, QStringLiteral("vantrelWorkspaceSplitterRow%1").arg(row), container));
    layout->addWidget(rows.back(), 1);
  }
  const std::size_t cells = static_cast<std::size_t>(plan.rows * plan.cols);
  if (in_turns) {
    std::vector<QSplitter*> homes;
    for (std::size_t i = 0; i < plan.panels.size(); ++i)
      homes.push_back(i < cells ? rows[i / static_cast<std::size_t>(plan.cols)] : nullptr);
    _build_workspace_panels_in_turns(plan, symbols, std::move(homes));
    return container;
  }
  for (std::size_t i = 0; i < plan.panels.size(); ++i) {
    // A slot past the grid's cells gets no place, as before.
    if (i >= cells) {
      add(plan.panels[i], nullptr);
      continue;
    }
    QSplitter* row = rows[i / static_cast<std::size_t>(plan.cols)];
    add_panel(*row, add(plan.panels[i], row));
  }
  return container;
}

void MainWindow::_build_workspace_panels_in_turns(const WorkspaceActivationPlan& plan,
                                                  const std::vector<std::string>& symbols,
                                                  std::vector<QSplitter*> homes) {
  using namespace main_window_workspace_cpp;
  struct Build {
    WorkspaceActivationPlan plan;
    std::vector<std::string> symbols;
    std::vector<QSplitter*> homes;       // per slot built; null: the single panel or a slot past the grid's cells
    std::vector<QWidget*> placeholders;  // per slot, until its panel comes
    std::size_t next = 0;
  };
  auto build = std::make_shared<Build>(Build{plan, symbols, std::move(homes), {}, 0});
  // Every slot takes its place at once, so the layout does not move as the panels come.
  for (QSplitter* home : build->homes) {
    QWidget* placeholder = nullptr;
    if (home) {
      placeholder = new QWidget(home);
      add_panel(*home, placeholder);
    }
    build->placeholders.push_back(placeholder);
  }
  QWidget* container = container_;
  const auto step = std::make_shared<std::function<void()>>();
  *step = [this, build, container, step_ref = std::weak_ptr<std::function<void()>>(step)] {
    bool built = false;
    _safe_call("_build_workspace_panel", [&] {
      const std::size_t i = build->next++;
      QSplitter* home = build->homes[i];
      const bool single = build->plan.mode == "single";
      ChartPanel* panel = _add_workspace_panel(build->plan.panels[i], build->symbols,
                                               single ? container : static_cast<QWidget*>(home));
      if (single) static_cast<QVBoxLayout*>(container->layout())->addWidget(panel, 1);
      if (QWidget* placeholder = build->placeholders[i]) {
        const int index = home->indexOf(placeholder);
        home->insertWidget(index, panel);
        delete placeholder;
        home->setStretchFactor(index, 1);
        home->setSizes(QList<int>(home->count(), 1));
      }
      built = true;
    });
    // A panel that fails to build ends the workspace there, as in one pass.
    if (!built) return;
    if (build->next == build->homes.size()) {
      _safe_call("_finish_workspace_activation", [&] { _finish_workspace_activation(build->plan); });
      return;
    }
    if (auto next = step_ref.lock()) QTimer::singleShot(0, container, [next] { (*next)(); });
  };
  // A panel a turn; a new workspace deletes the container and with it the
  // turns still queued.
  if (!build->homes.empty()) QTimer::singleShot(0, container, [step] { (*step)(); });
}

void MainWindow::_install_workspace_container(QWidget* container) {
  container_ = container;
  // The placeholder keeps its place below the message bar, hidden.
  if (placeholder_) placeholder_->hide();
  root_layout_->addWidget(container, 1);
  // Shown a turn later, as a layout shows a widget it takes in.
  QMetaObject::invokeMethod(container, [container] { container->show(); }, Qt::QueuedConnection);
  schedule_workspace_overlay_hit_target_refresh();
}

void MainWindow::_finish_workspace_activation(const WorkspaceActivationPlan& plan) {
  if (coordinator_) {
    (void)coordinator_->reconcile_panels(chart_data_->panels(), true);
  }
  // Toggles, tuning, sessions, theme and the symbol dock follow with their
  // families; chart loads start once the first load of the window has run.
  if (panels_loaded_) {
    for (int i = 0; i < static_cast<int>(panels_.size()); ++i) _load_panel_data(i, "load");
    update_stream_targets();
  }
  sessions_->_wire_panel_toggles();
  // The Symbols dock marks the new workspace's first chart.
  if (symbol_dock_) symbol_dock_->_sync_symbol_dock_selection(to_upper(plan.first_symbol));
  workspace_->schedule_workspace_splitter_restore(plan.mode, plan.active_plan_id);
  schedule_workspace_overlay_hit_target_refresh();
  accounts_family_->refresh_local_meta_quotes_for_visible_panels(*this);
}

void MainWindow::_clear_container() {
  workspace_->save_current_workspace_splitter_state();
  view_states_->flush_open_chart_states_best_effort();
  const std::vector<ChartPanel*> old_panels = panels_;
  ++workspace_generation_;
  chart_lifecycle_->reset_for_new_workspace();
  panel_state_->reset_workspace_reload_tracking();
  if (coordinator_) {
    for (std::size_t i = 0; i < panel_ports_.size(); ++i)
      (void)coordinator_->detach_panel(static_cast<int>(i), panel_ports_[i].get(), false, false);
    (void)coordinator_->reconcile_panels(std::vector<chart_loading::ChartPanelPort*>{}, true);
  }
  for (ChartPanel* panel : old_panels) {
    if (panel) panel->dispose();
  }
  panels_.clear();
  panel_ports_.clear();
  if (container_) {
    root_layout_->removeWidget(container_);
    container_->hide();
    // Deleted now: taken out of the window first, every panel would have its
    // style sheet applied again. Nothing of it is on the stack here.
    delete container_;
  } else {
    // Panels outside a container (none is built without one) go themselves.
    for (ChartPanel* panel : old_panels) {
      if (panel) panel->deleteLater();
    }
  }
  container_ = nullptr;
  update_stream_targets();
}

// ---- delayed per-panel jobs

qint64 MainWindow::_panel_identity(ChartPanel& panel) {
  constexpr const char* kIdentity = "_vantrel_panel_identity";
  qint64 identity = panel.property(kIdentity).toLongLong();
  if (identity <= 0) {
    identity = ++panel_identity_counter_;
    panel.setProperty(kIdentity, identity);
  }
  return identity;
}

Json MainWindow::_workspace_job_for(int slot) {
  Json job = {{"slot", slot}, {"workspace_generation", workspace_generation_}, {"panel_id", 0}};
  if (slot >= 0 && slot < static_cast<int>(panels_.size()) && panels_[static_cast<std::size_t>(slot)])
    job["panel_id"] = _panel_identity(*panels_[static_cast<std::size_t>(slot)]);
  return job;
}

bool MainWindow::_workspace_job_matches_panel(const Json& job, int slot) const {
  if (!job.is_object()) return false;
  const std::optional<long long> generation = to_whole_int(job.value("workspace_generation", Json(0)));
  const std::optional<long long> panel_id = to_whole_int(job.value("panel_id", Json(0)));
  if (!generation || !panel_id) return false;
  if (*generation != 0 && *generation != workspace_generation_) return false;
  if (slot < 0 || slot >= static_cast<int>(panels_.size())) return false;
  ChartPanel* panel = panels_[static_cast<std::size_t>(slot)];
  if (!panel) return false;
  if (*panel_id != 0 && *panel_id != panel->property("_vantrel_panel_identity").toLongLong()) return false;
  return true;
}

void MainWindow::queue_panel_body_attach(int idx, bool reset_view, bool clear_existing,
                                         const std::string& reason) {
  chart_lifecycle_->queue_panel_body_attach(idx, reset_view, clear_existing, reason);
}

bool MainWindow::_attach_panel_body(int idx) {
  ChartPanel* panel = panels_.at(static_cast<std::size_t>(idx));
  if (panel->has_chart_body()) return true;
  if (!panel->ensure_chart_body() || !panel->view()) return false;
  chart_lifecycle_->apply_panel_runtime_after_body_attach(idx, *panel);
  schedule_workspace_overlay_hit_target_refresh();
  return true;
}

void MainWindow::_load_panel_data(int idx, const std::string& reason) {
  chart_lifecycle_->load_panel_data(idx, reason.empty() ? "load" : reason);
}

void MainWindow::reload_chart_data(int idx, bool reset_view, bool clear_existing, const std::string& reason) {
  chart_lifecycle_->reload_chart_data(idx, reset_view, clear_existing, reason);
}

void MainWindow::schedule_workspace_overlay_hit_target_refresh() {
  for (const int delay : {0, 90, 260}) {
    QTimer::singleShot(delay, this, [this] { _refresh_workspace_overlay_hit_targets(); });
  }
}

void MainWindow::_refresh_workspace_overlay_hit_targets() {
  for (ChartPanel* panel : panels_) {
    if (panel) panel->refresh_interactive_overlay_stack();
  }
}

void MainWindow::_set_placeholder(const QString& text) {
  if (!placeholder_) return;
  placeholder_->setText(text);
  placeholder_->show();
}

// ---- application loading overlay

void MainWindow::_show_app_loading(const std::string& owner, const std::string& message) {
  workspace_->show_loading(owner, message);
}

void MainWindow::_hide_app_loading(const std::string& owner) {
  workspace_->hide_loading(owner);
}

}  // namespace vantrel
