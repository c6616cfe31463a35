#include "ui/dialogs/update_dialog.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <vector>

#include "auth/token_auth.h"
#include "core/async.h"
#include "core/config.h"
#include "core/general_settings.h"
#include "core/json.h"
#include "core/utf8_text.h"
#include "core/value_rules.h"
#include "ui/common/guarded_connect.h"

namespace vantrel {

namespace update_dialog_cpp {

// The notes' and the history's scroll bar: thin, rounded, no arrows.
const char* const SCROLL_STYLE =
    "QScrollBar:vertical { width: 10px; margin: 2px; background: transparent; border: none; }"
    "QScrollBar::handle:vertical { min-height: 24px; border-radius: 5px; background: rgba(128, 128, 128, 150); }"
    "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; border: none; background: none; }"
    "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }";

// Part of the primary screen's available height, or nothing when unknown.
std::optional<int> screen_share(double share) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return std::nullopt;
  const int height = screen->availableGeometry().height();
  if (height <= 0) return std::nullopt;
  return static_cast<int>(height * share);
}

int notes_max_height() {
  const std::optional<int> share = screen_share(0.28);
  return share ? std::clamp(*share, 140, 260) : 200;
}

QString text_of(const Json& entry, const char* key) {
  return QString::fromStdString(trim(to_text(json_member(entry, key))));
}

QLabel* plain_label(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);  // server text never renders as markup
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

}  // namespace update_dialog_cpp

UpdateDialog::UpdateDialog(CandleStore* store, QWidget* parent) : UpdateDialog(store, parent, Options{}) {}

UpdateDialog::UpdateDialog(CandleStore* store, QWidget* parent, Options options)
    : QDialog(parent), store_(store), options_(std::move(options)) {
  connect(&manager_, &SiteUpdateManager::status, this, [this](const QString& text) { _on_status(text); });
  connect(&manager_, &SiteUpdateManager::progress, this,
          [this](qint64 done, qint64 total) { _on_progress(done, total); });
  connect(&manager_, &SiteUpdateManager::failed, this, [this](const QString& error) { _on_failed(error); });
  connect(&manager_, &SiteUpdateManager::checked, this,
          [this](const UpdateInfo& info) { _on_checked(info); });
  guarded_connect(&manager_, &SiteUpdateManager::staged, this, "UpdateDialog._on_staged",
                  [this](const QString& stage, const QString& version) { _on_staged(stage, version); });
  if (store_) {
    (void)capture("UpdateDialog.manifest_url", [this] {
      std::string base = trim(auth::get_auth_base_url());
      while (!base.empty() && base.back() == '/') base.pop_back();
      if (!base.empty()) manifest_url_ = base + std::string(config::UPDATE_MANIFEST_PATH);
      manager_.set_manifest_url(manifest_url_);
      manager_.set_user_token(general_settings::get_desktop_token(*store_));
    });
  }
  if (manifest_url_.empty()) manifest_url_ = trim(config::get_update_manifest_url());
  _build();
  _check();
}

UpdateDialog::~UpdateDialog() {
  manager_.shutdown(0);
}

void UpdateDialog::_build() {
  namespace u = update_dialog_cpp;
  setWindowTitle(QStringLiteral("Update"));
  setModal(true);
  resize(560, 280);
  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(10);
  current_label_ = new QLabel(QStringLiteral("Current version: ") + QString::fromStdString(config::get_current_version()), this);
  latest_label_ = new QLabel(QStringLiteral("Latest version: -"), this);
  layout->addWidget(current_label_);
  layout->addWidget(latest_label_);

  notes_area_ = new QScrollArea(this);
  notes_area_->setWidgetResizable(true);
  notes_area_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  notes_area_->setFrameShape(QFrame::NoFrame);
  notes_area_->setStyleSheet(QString::fromLatin1(u::SCROLL_STYLE));
  notes_label_ = u::plain_label(notes_area_);
  notes_label_->setContentsMargins(0, 0, 0, 0);
  notes_label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  notes_area_->setWidget(notes_label_);
  notes_area_->setMaximumHeight(u::notes_max_height());
  notes_area_->setVisible(false);
  layout->addWidget(notes_area_);

  state_label_ = u::plain_label(this);
  state_label_->setTextInteractionFlags(Qt::NoTextInteraction);
  state_label_->setText(QStringLiteral("Status: idle"));
  layout->addWidget(state_label_);
  bar_ = new QProgressBar(this);
  bar_->setRange(0, 100);
  bar_->setValue(0);
  layout->addWidget(bar_);

  auto* row = new QHBoxLayout;
  check_ = new QPushButton(QStringLiteral("Check"), this);
  detail_ = new QPushButton(QStringLiteral("Update Detail"), this);
  update_ = new QPushButton(QStringLiteral("Update"), this);
  close_ = new QPushButton(QStringLiteral("Close"), this);
  detail_->setEnabled(false);
  update_->setEnabled(false);
  for (QPushButton* button : {check_, detail_, update_, close_}) button->setAutoDefault(false);
  row->addWidget(check_);
  row->addWidget(detail_);
  row->addWidget(update_);
  row->addStretch(1);
  row->addWidget(close_);
  layout->addLayout(row);

  connect(check_, &QPushButton::clicked, this, [this] { _check(); });
  connect(detail_, &QPushButton::clicked, this, [this] { _details(); });
  connect(update_, &QPushButton::clicked, this, [this] { _update(); });
  connect(close_, &QPushButton::clicked, this, [this] { close(); });
}

void UpdateDialog::_lock(bool busy) {
  busy_ = busy;
  check_->setEnabled(!busy);
  close_->setEnabled(!busy);
  update_->setEnabled(!busy && last_info_ && last_info_->available);
  detail_->setEnabled(!busy && !history_loading_ && last_info_ && !trim(last_info_->history_url).empty());
  if (busy) bar_->setRange(0, 0);
}

void UpdateDialog::_check() {
  _lock(true);
  bar_->setRange(0, 100);  // a check shows an empty bar, not a busy one
  bar_->setValue(0);
  manager_.check();
}

void UpdateDialog::_update() {
  if (!last_info_ || !last_info_->available) return;
  _lock(true);
  manager_.download_and_stage(*last_info_);
}

void UpdateDialog::_on_status(const QString& text) {
  state_label_->setText(QStringLiteral("Status: ") + text);
}

void UpdateDialog::_on_progress(qint64 downloaded, qint64 total) {
  if (total <= 0) {
    bar_->setRange(0, 0);
    return;
  }
  bar_->setRange(0, 100);
  bar_->setValue(static_cast<int>(std::clamp<qint64>(downloaded * 100 / total, 0, 100)));
}

void UpdateDialog::_on_failed(const QString& error) {
  _lock(false);
  bar_->setRange(0, 100);
  bar_->setValue(0);
  // The last step's text would read as if it were still running.
  state_label_->setText(QStringLiteral("Status: ") + error);
  QMessageBox::warning(this, QStringLiteral("Update"), error);
}

void UpdateDialog::_on_checked(const UpdateInfo& info) {
  last_info_ = info;
  _lock(false);
  current_label_->setText(QStringLiteral("Current version: ") + QString::fromStdString(info.current_version));
  latest_label_->setText(QStringLiteral("Latest version: ") + QString::fromStdString(info.latest_version));
  if (!info.notes.empty()) {
    notes_label_->setText(QStringLiteral("Notes:\n") + QString::fromStdString(info.notes));
    notes_area_->setVisible(true);
  } else {
    notes_label_->clear();
    notes_area_->setVisible(false);
  }
  state_label_->setText(info.available ? QStringLiteral("Status: new update available (%1)")
                                             .arg(QString::fromStdString(info.kind))
                                       : QStringLiteral("Status: up to date"));
}

void UpdateDialog::_on_staged(const QString& stage_folder, const QString& version) {
  (void)version;
  _lock(false);
  bar_->setRange(0, 100);
  bar_->setValue(100);
  // The manager's last step ("Extracting...") is over: the line says what came of it.
  state_label_->setText(QStringLiteral("Status: Update downloaded"));
  if (closed_ || !last_info_) return;
  QMessageBox::information(this, QStringLiteral("Update"),
                           QStringLiteral("Update downloaded. The app will close now and restart after a moment."));
  if (closed_) return;
  const update::UpdateSystem system = options_.system ? *options_.system : update::current_update_system();
  const Result<bool> started = update::apply_update_and_restart(stage_folder, *last_info_, system);
  if (!started.ok || !started.data) {
    const QString error =
        !started.ok
            ? QString::fromStdString(started.error)
            : QStringLiteral("Could not start the updater process. Please check permissions and try again.");
    state_label_->setText(QStringLiteral("Status: ") + error);
    QMessageBox::warning(this, QStringLiteral("Update"), error);
    return;
  }
  if (options_.quit) {
    options_.quit();
  } else {
    QCoreApplication::quit();
  }
}

Result<QString> UpdateDialog::history_text(const std::string& body) {
  namespace u = update_dialog_cpp;
  Json root;
  try {
    root = parse_json_or_throw(utf8_drop_invalid(body));
  } catch (const std::exception& e) {
    return Failure{e.what()};
  }
  Json list = Json::array();
  if (root.is_object()) {
    for (const char* key : {"items", "updates", "results"}) {
      const Json& value = json_member(root, key);
      if (value.is_null()) continue;
      if (value.is_array()) list = value;
      break;
    }
  }
  std::vector<Json> entries;
  for (const Json& item : list) {
    if (!truthy(item)) {
      entries.push_back(Json::object());
    } else if (item.is_object()) {
      entries.push_back(item);
    } else {
      return Failure{"Invalid update history entry: " + dump_compact(item)};
    }
  }
  std::stable_sort(entries.begin(), entries.end(), [](const Json& a, const Json& b) {
    return to_text(json_member(a, "update_time")) > to_text(json_member(b, "update_time"));
  });
  QStringList blocks;
  for (const Json& entry : entries) {
    const Json& debug = json_member(entry, "debug_count");
    QString head = QStringLiteral("Version: %1   Time: %2   Debug: %3")
                       .arg(u::text_of(entry, "version"), u::text_of(entry, "update_time"),
                            debug.is_null() ? QString() : QString::fromStdString(to_text(debug)));
    const QString kind = u::text_of(entry, "kind");
    if (!kind.isEmpty()) head += QStringLiteral("   Kind: ") + kind;
    const QString link = u::text_of(entry, "url");
    if (!link.isEmpty()) head += QStringLiteral("\nURL: ") + link;
    QString text = u::text_of(entry, "notes");
    if (text.isEmpty()) text = u::text_of(entry, "text");
    blocks << head + QLatin1Char('\n') + text;
  }
  return Result<QString>::success(blocks.isEmpty() ? QStringLiteral("No updates") : blocks.join(QStringLiteral("\n\n")));
}

void UpdateDialog::_details() {
  if (!last_info_ || trim(last_info_->history_url).empty() || history_loading_) return;
  const std::string url = trim(last_info_->history_url);
  if (!update::is_https_url(url)) {
    QMessageBox::warning(this, QStringLiteral("Update Detail"), QString::fromLatin1(update::HTTPS_REQUIRED_TEXT));
    return;
  }
  std::string token;
  if (store_) (void)capture("UpdateDialog.token", [&] { token = trim(general_settings::get_desktop_token(*store_)); });
  history_loading_ = true;
  _lock(busy_);
  const std::string origin = manifest_url_;
  // Off the GUI thread: the window keeps painting while the list comes.
  run_off_thread(
      this, "UpdateDialog._details",
      [url, origin, token] { return update::fetch_update_text(url, origin, token, UPDATE_HISTORY_TIMEOUT_MS); },
      [this](const Result<std::string>& body) {
        history_loading_ = false;
        _lock(busy_);
        if (closed_) return;
        const Result<QString> text = body.ok ? history_text(body.data) : Result<QString>(Failure{body.error});
        if (!text.ok) {
          QMessageBox::warning(this, QStringLiteral("Update Detail"), QString::fromStdString(text.error));
          return;
        }
        _show_details(text.data);
      });
}

void UpdateDialog::_show_details(const QString& text) {
  namespace u = update_dialog_cpp;
  auto* window = new QDialog(this);
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->setWindowTitle(QStringLiteral("Update Details"));
  window->setModal(true);
  window->resize(720, 520);
  auto* layout = new QVBoxLayout(window);
  auto* area = new QScrollArea(window);
  area->setWidgetResizable(true);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->setStyleSheet(QString::fromLatin1(u::SCROLL_STYLE));
  auto* content = new QWidget(area);
  auto* inner = new QVBoxLayout(content);
  inner->setContentsMargins(8, 8, 8, 8);
  QLabel* label = u::plain_label(content);
  label->setObjectName(QStringLiteral("update_details_text"));
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setText(text);
  inner->addWidget(label);
  area->setWidget(content);
  if (const std::optional<int> window_max = u::screen_share(0.90)) window->setMaximumHeight(*window_max);
  const std::optional<int> area_max = u::screen_share(0.70);
  area->setMaximumHeight(area_max ? *area_max : 520);
  layout->addWidget(area);
  auto* close = new QPushButton(QStringLiteral("Close"), window);
  close->setAutoDefault(false);
  connect(close, &QPushButton::clicked, window, [window] { window->close(); });
  layout->addWidget(close, 0, Qt::AlignRight);
  details_ = window;
  window->open();
}

void UpdateDialog::_stop() {
  closed_ = true;
  manager_.shutdown(update::OWNER_SHUTDOWN_MS);
}

void UpdateDialog::closeEvent(QCloseEvent* event) {
  _stop();
  QDialog::closeEvent(event);
}

void UpdateDialog::reject() {
  _stop();
  QDialog::reject();
}

void UpdateDialog::accept() {
  _stop();
  QDialog::accept();
}

}  // namespace vantrel
