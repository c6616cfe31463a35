// The workspace asked for, built in place inside the window: its
// container, splitters and panels, in one pass or one panel per turn, and
// the teardown of the one before.
#include "ui/workspace/workspace_activation.h"

#include <QLabel>
#include <QSplitter>
#include <QStringList>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariant>

#include <functional>
#include <memory>

#include "application/chart_loading/coordinator.h"
#include "application/workspace/controller.h"
#include "core/config.h"
#include "core/result.h"
#include "core/value_rules.h"
#include "storage/sqlite_store.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/common/api_base_source.h"
#include "ui/common/guarded_connect.h"
#include "ui/drawings/drawings_glue.h"
#include "ui/common/active_symbols.h"
#include "ui/workspace/chart_data.h"
#include "ui/workspace/chart_lifecycle.h"
#include "ui/workspace/chart_panel_ports.h"
#include "ui/workspace/panel_jobs.h"
#include "ui/workspace/panel_state.h"
#include "ui/workspace/view_states.h"
#include "ui/workspace/workspace_feature.h"

namespace vantrel {

namespace workspace_activation_cpp {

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

}  // namespace workspace_activation_cpp

WorkspaceActivation::WorkspaceActivation(Dependencies dependencies) : d_(std::move(dependencies)) {}

WorkspaceActivation::~WorkspaceActivation() = default;

void WorkspaceActivation::build_placeholder() {
  placeholder_ = new QLabel(&d_.root);
  placeholder_->setAlignment(Qt::AlignCenter);
  d_.root_layout.addWidget(placeholder_, 1);
}

// ---- activation

void WorkspaceActivation::activate_single(const std::string& symbol, const std::string& timeframe, bool in_turns) {
  using namespace workspace_activation_cpp;
  d_.workspace.show_loading(WORKSPACE_LOADING_OWNER, WORKSPACE_LOADING_MESSAGE);
  const OverlayOwnerRelease release([this] { d_.workspace.hide_loading(WORKSPACE_LOADING_OWNER); });
  (void)capture("WorkspaceActivation._activate_single", [&] {
    SingleWorkspaceRequest request;
    request.symbol = symbol;
    request.timeframe = timeframe;
    request.active_symbols = d_.symbols.active_symbols_for_ui();
    for (std::string_view s : config::DEFAULT_SYMBOLS) request.default_symbols.emplace_back(s);
    request.sync_tools_enabled = d_.panel_state.load_sync_tools_enabled(0);
    const WorkspaceActivationPlan plan = single_workspace_activation_plan(request);
    d_.workspace.set_active_workspace("single", std::nullopt);
    apply_store_state(plan);
    clear_container();
    install_container(container_for_plan(plan, request.active_symbols, in_turns));
    if (!in_turns) finish(plan);
  });
}

void WorkspaceActivation::activate_plan(qint64 plan_id, bool in_turns) {
  using namespace workspace_activation_cpp;
  d_.workspace.show_loading(WORKSPACE_LOADING_OWNER, WORKSPACE_LOADING_MESSAGE);
  const OverlayOwnerRelease release([this] { d_.workspace.hide_loading(WORKSPACE_LOADING_OWNER); });
  (void)capture("WorkspaceActivation._activate_plan", [&] {
    std::optional<Json> found;
    for (const Json& plan : d_.store.get_plans().data) {
      if (plan.is_object() && to_int_or(plan.value("id", Json()), 0) == plan_id) found = plan;
    }
    if (!found) {
      set_placeholder(QStringLiteral("No plans."));
      return;
    }
    d_.workspace.set_active_workspace("plan", plan_id);
    clear_container();
    PlanWorkspaceRequest request;
    request.plan_id = plan_id;
    request.layout_code = to_text(found->value("layout_code", Json("")));
    request.saved_charts = d_.store.get_plan_charts(plan_id).data;
    request.active_symbols = d_.symbols.active_symbols_for_ui();
    for (std::string_view s : config::DEFAULT_SYMBOLS) request.default_symbols.emplace_back(s);
    for (int slot = 0; slot < WORKSPACE_MAX_SLOTS; ++slot)
      request.sync_tools_by_slot[slot] = d_.panel_state.load_sync_tools_enabled(slot);
    const WorkspaceActivationPlan plan = plan_workspace_activation_plan(request);
    apply_store_state(plan);
    install_container(container_for_plan(plan, request.active_symbols, in_turns));
    // Built in turns, the last panel's turn finishes it.
    if (d_.panels.size() == plan.panels.size()) finish(plan);
  });
}

void WorkspaceActivation::on_single_requested(const QString& symbol, const QString& timeframe) {
  activate_single(symbol.toStdString(), timeframe.toStdString(), d_.root.isVisible());
}

void WorkspaceActivation::on_plan_requested(qint64 plan_id) {
  activate_plan(plan_id, d_.root.isVisible());
}

void WorkspaceActivation::apply_store_state(const WorkspaceActivationPlan& plan) {
  for (const auto& [key, value] : plan.store_state) (void)d_.store.set_state(key, value);
}

ChartPanel* WorkspaceActivation::create_panel(const PanelWorkspaceSpec& spec, const std::vector<std::string>& symbols,
                                              QWidget* parent) {
  using workspace_activation_cpp::q;
  if (d_.before_panel) d_.before_panel(spec.slot);
  QStringList list;
  for (const std::string& symbol : symbols) list << q(symbol);
  const int slot = spec.slot;
  ChartPanel::Services services;
  if (d_.create_chart_view) {
    services.create_view = [hook = d_.create_chart_view, slot] { return hook(slot); };
  }
  auto* panel = new ChartPanel(
      list,
      [this, slot](const QString& symbol, const QString& timeframe) {
        (void)capture("WorkspaceActivation._on_panel_changed", [&] {
          d_.lifecycle.on_panel_changed(slot, symbol.toStdString(), timeframe.toStdString());
        });
      },
      parent, /*defer_view=*/true, services);
  d_.jobs.panel_identity(*panel);
  panel->set_api_base_url(q(d_.api.api_base_url()));
  panel->set_panel_id(slot);
  panel->set_chart_id(spec.chart_id);
  guarded_connect(panel, &ChartPanel::load_data_requested, this, "WorkspaceActivation._on_load_data",
                  [this, slot] { d_.lifecycle.on_load_data(slot); });
  guarded_connect(panel, &ChartPanel::alerts_requested, this, "WorkspaceActivation._on_price_alerts",
                  [this, slot] { d_.lifecycle.on_price_alerts(slot); });
  guarded_connect(panel, &ChartPanel::trade_action_requested, this,
                  "WorkspaceActivation._on_trade_action_requested",
                  [this, panel](const ClassicOrderRequest& request) {
                    emit trade_requested(panel->chart_id(), request);
                  });
  guarded_connect(panel, &ChartPanel::session_times_updated, this,
                  "WorkspaceActivation._on_panel_session_times_updated",
                  [this](const Json& times) { d_.lifecycle.on_panel_session_times_updated(times); });
  emit panel_built(panel, slot);
  panel->set_sync_tools_enabled(spec.sync_tools_enabled, false);
  d_.lifecycle.set_suppress_force_reset(true);
  panel->set_selection(q(spec.symbol), q(spec.timeframe));
  d_.lifecycle.set_suppress_force_reset(false);
  d_.store.upsert_chart(Json(spec.chart_id), panel->symbol().toStdString(), panel->timeframe().toStdString(),
                      panel->sync_tools_enabled());
  d_.panel_state.remember_panel_symbol_pair(slot, panel->symbol().toStdString(), panel->timeframe().toStdString());
  d_.panel_state.connect_panel(*panel, slot);
  return panel;
}

ChartPanel* WorkspaceActivation::add_slot_panel(const PanelWorkspaceSpec& spec, const std::vector<std::string>& symbols,
                                                QWidget* parent) {
  ChartPanel* panel = create_panel(spec, symbols, parent);
  d_.panels.push_back(panel);
  d_.panel_ports.push_back(std::make_unique<ChartPanelLoadingPort>(*panel));
  return panel;
}

QWidget* WorkspaceActivation::container_for_plan(const WorkspaceActivationPlan& plan,
                                                 const std::vector<std::string>& symbols, bool in_turns) {
  using namespace workspace_activation_cpp;
  // Built inside the window and its panels in place: a polished panel that
  // changes parent has its style sheet applied again to every child.
  auto* container = new QWidget(&d_.root);
  container->hide();
  // Known at once, so a panel that fails to build is cleared with the rest.
  container_ = container;
  auto* layout = new QVBoxLayout(container);
  layout->setContentsMargins(0, 0, 0, 0);
  const bool single = plan.mode == "single";
  layout->setSpacing(single ? 0 : 10);
  const auto add = [&](const PanelWorkspaceSpec& spec, QWidget* parent) {
    return add_slot_panel(spec, symbols, parent);
  };
  if (single) {
    if (in_turns) {
      (void)plan.panels.at(0);
      build_panels_in_turns(plan, symbols, {nullptr});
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
      build_panels_in_turns(plan, symbols, std::vector<QSplitter*>(plan.panels.size(), root));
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
    build_panels_in_turns(plan, symbols, std::move(homes));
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

void WorkspaceActivation::build_panels_in_turns(const WorkspaceActivationPlan& plan,
                                                const std::vector<std::string>& symbols,
                                                std::vector<QSplitter*> homes) {
  using namespace workspace_activation_cpp;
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
    (void)capture("WorkspaceActivation._build_workspace_panel", [&] {
      const std::size_t i = build->next++;
      QSplitter* home = build->homes[i];
      const bool single = build->plan.mode == "single";
      ChartPanel* panel = add_slot_panel(build->plan.panels[i], build->symbols,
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
      (void)capture("WorkspaceActivation._finish_workspace_activation", [&] { finish(build->plan); });
      return;
    }
    if (auto next = step_ref.lock()) QTimer::singleShot(0, container, [next] { (*next)(); });
  };
  // A panel a turn; a new workspace deletes the container and with it the
  // turns still queued.
  if (!build->homes.empty()) QTimer::singleShot(0, container, [step] { (*step)(); });
}

void WorkspaceActivation::install_container(QWidget* container) {
  container_ = container;
  d_.workspace.set_container(container);
  // The placeholder keeps its place below the message bar, hidden.
  if (placeholder_) placeholder_->hide();
  d_.root_layout.addWidget(container, 1);
  // Shown a turn later, as a layout shows a widget it takes in.
  QMetaObject::invokeMethod(container, [container] { container->show(); }, Qt::QueuedConnection);
  schedule_overlay_hit_target_refresh();
}

void WorkspaceActivation::finish(const WorkspaceActivationPlan& plan) {
  if (chart_loading::DpLoadCoordinator* coordinator = d_.data.coordinator()) {
    std::vector<chart_loading::ChartPanelPort*> ports;
    ports.reserve(d_.panel_ports.size());
    for (const auto& port : d_.panel_ports) ports.push_back(port.get());
    (void)coordinator->reconcile_panels(ports, true);
  }
  // Toggles, tuning, sessions, theme and the symbol dock follow with their
  // families; chart loads start once the first load of the window has run.
  if (d_.panels_loaded) {
    // The new workspace's charts reopen at the views flushed at the last teardown.
    for (int i = 0; i < static_cast<int>(d_.panels.size()); ++i)
      d_.lifecycle.reload_chart_data(i, false, true, "load");
    d_.data.update_stream_targets();
  }
  emit panels_ready();
  // The Symbols dock marks the new workspace's first chart.
  emit symbol_shown(to_upper(plan.first_symbol));
  d_.workspace.schedule_workspace_splitter_restore(plan.mode, plan.active_plan_id);
  schedule_overlay_hit_target_refresh();
  emit visible_symbols_changed();
}

void WorkspaceActivation::clear_container() {
  d_.workspace.save_current_workspace_splitter_state();
  d_.view_states.flush_open_chart_states_best_effort();
  const std::vector<ChartPanel*> old_panels = d_.panels;
  d_.jobs.next_generation();
  d_.lifecycle.reset_for_new_workspace();
  d_.panel_state.reset_workspace_reload_tracking();
  if (chart_loading::DpLoadCoordinator* coordinator = d_.data.coordinator()) {
    for (std::size_t i = 0; i < d_.panel_ports.size(); ++i)
      (void)coordinator->detach_panel(static_cast<int>(i), d_.panel_ports[i].get(), false, false);
    (void)coordinator->reconcile_panels(std::vector<chart_loading::ChartPanelPort*>{}, true);
  }
  for (ChartPanel* panel : old_panels) {
    if (panel) panel->dispose();
  }
  d_.panels.clear();
  d_.panel_ports.clear();
  if (container_) {
    d_.root_layout.removeWidget(container_);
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
  d_.data.update_stream_targets();
}

bool WorkspaceActivation::attach_panel_body(int idx) {
  ChartPanel* panel = d_.panels.at(static_cast<std::size_t>(idx));
  if (panel->has_chart_body()) return true;
  if (!panel->ensure_chart_body() || !panel->view()) return false;
  d_.lifecycle.apply_panel_runtime_after_body_attach(idx, *panel);
  schedule_overlay_hit_target_refresh();
  return true;
}

void WorkspaceActivation::schedule_overlay_hit_target_refresh() {
  for (const int delay : {0, 90, 260}) {
    QTimer::singleShot(delay, this, [this] { refresh_overlay_hit_targets(); });
  }
}

void WorkspaceActivation::refresh_overlay_hit_targets() {
  for (ChartPanel* panel : d_.panels) {
    if (panel) panel->refresh_interactive_overlay_stack();
  }
}

void WorkspaceActivation::set_placeholder(const QString& text) {
  if (!placeholder_) return;
  placeholder_->setText(text);
  placeholder_->show();
}

}  // namespace vantrel
