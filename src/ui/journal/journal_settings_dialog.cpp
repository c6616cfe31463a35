#include "ui/journal/journal_settings_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

#include "core/journal_settings.h"
#include "core/result.h"
#include "core/value_rules.h"
#include "ui/common/guarded_connect.h"
#include "ui/common/shell_dialogs.h"
#include "ui/journal/journal_field_definitions_editor.h"
#include "ui/widgets/theme_toggle.h"
#include "ui/widgets/typed_spin_box.h"

namespace vantrel {

namespace journal_settings_dialog_cpp {

constexpr const char* TITLE = "Journal Settings";
constexpr double SWITCH_SCALE = 0.82;
constexpr int MIN_WIDTH = 940;
constexpr int MIN_HEIGHT = 700;
constexpr int SCREENLESS_WIDTH = 1080;
constexpr int SCREENLESS_HEIGHT = 820;

struct Palette {
  const char* background;
  const char* card;
  const char* pane;
  const char* text;
  const char* muted;
  const char* border;
  const char* button;
  const char* input;
  // The fields' edges: the card border is too faint for a field on its card.
  const char* edge;
};

constexpr Palette DARK = {"#0a0d12", "#111820", "#0f151d",
                          "#f5d94f", "#b7aa70", "rgba(255,213,74,70)",
                          "#18202a", "#05070a", "rgba(255,213,74,140)"};
constexpr Palette LIGHT = {"#ffffff",        "#f6f8fb", "#ffffff", "#111827",        "#4b5563",
                           "rgba(0,0,0,45)", "#eef2f7", "#ffffff", "rgba(0,0,0,128)"};

QString text_of(const Json& settings, const char* key) {
  const Json& value = json_member(settings, key);
  return value.is_string() ? to_qstring(value.get<std::string>()) : QString();
}

QFrame* section_frame(QWidget* parent) {
  auto* frame = new QFrame(parent);
  frame->setObjectName(QStringLiteral("journalSection"));
  return frame;
}

// A row of one box taking the free width and one button beside it.
QWidget* box_and_button(QWidget* box, QPushButton* button, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  layout->addWidget(box, 1);
  layout->addWidget(button);
  button->setAutoDefault(false);
  return row;
}

int select_index(const QComboBox& box, const QString& id) {
  for (int i = 0; i < box.count(); ++i)
    if (box.itemData(i).toString() == id) return i;
  return 0;
}

}  // namespace journal_settings_dialog_cpp

JournalSettingsDialog::JournalSettingsDialog(JournalSettingsDialogArgs args)
    : QDialog(args.parent), settings_(normalize_journal_settings(args.settings)), prompts_(args.prompts) {
  dark_ = args.theme.trimmed().toLower() == QLatin1String("dark");
  _build(args);
  _apply_size();
  _apply_style();
}

void JournalSettingsDialog::_build(const JournalSettingsDialogArgs& args) {
  using journal_settings_dialog_cpp::TITLE;
  setObjectName(QStringLiteral("journalSettingsDialog"));
  setWindowTitle(QString::fromLatin1(TITLE));
  setModal(true);
  setMinimumSize(journal_settings_dialog_cpp::MIN_WIDTH, journal_settings_dialog_cpp::MIN_HEIGHT);
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(14, 14, 14, 12);
  root->setSpacing(10);

  auto* title = new QLabel(QString::fromLatin1(TITLE), this);
  title->setObjectName(QStringLiteral("journalTitle"));
  root->addWidget(title);
  root->addWidget(_build_video_section());
  root->addWidget(_build_fields_section(args), 1);
  _fill_microphones(args.microphones);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
  save_ = buttons->button(QDialogButtonBox::Save);
  cancel_ = buttons->button(QDialogButtonBox::Cancel);
  guarded_connect(buttons, &QDialogButtonBox::accepted, this, "JournalSettingsDialog.save",
                  [this] { accept(); });
  connect(buttons, &QDialogButtonBox::rejected, this, [this] { reject(); });
  root->addWidget(buttons);
}

QWidget* JournalSettingsDialog::_build_video_section() {
  using journal_settings_dialog_cpp::box_and_button;
  QFrame* section = journal_settings_dialog_cpp::section_frame(this);
  auto* form = new QFormLayout(section);
  form->setContentsMargins(12, 10, 12, 10);
  form->setSpacing(8);

  form->addRow(_switch_row(record_video_, QStringLiteral("Record video for each trade"),
                           truthy(json_member(settings_, "record_video")), section));

  quality_ = new QComboBox(section);
  for (std::size_t i = 0; i < JOURNAL_VIDEO_QUALITIES.size(); ++i)
    quality_->addItem(to_qstring(JOURNAL_VIDEO_QUALITY_LABELS[i]), to_qstring(JOURNAL_VIDEO_QUALITIES[i]));
  quality_->setCurrentIndex(journal_settings_dialog_cpp::select_index(
      *quality_, journal_settings_dialog_cpp::text_of(settings_, "video_quality")));
  form->addRow(QStringLiteral("Video quality"), quality_);

  post_close_ = new TypedDoubleSpinBox(section);
  post_close_->setRange(0.0, MAX_VIDEO_POST_CLOSE_SECONDS);
  post_close_->setDecimals(1);
  post_close_->setSingleStep(0.5);
  post_close_->setSuffix(QStringLiteral(" sec"));
  post_close_->setValue(
      to_number_or(json_member(settings_, "video_post_close_seconds"), DEFAULT_VIDEO_POST_CLOSE_SECONDS));
  form->addRow(QStringLiteral("Video after close"), post_close_);

  folder_ = new QLineEdit(journal_settings_dialog_cpp::text_of(settings_, "video_save_dir"), section);
  folder_->setPlaceholderText(QStringLiteral("Video folder"));
  browse_ = new QPushButton(QStringLiteral("Browse"), section);
  guarded_connect(browse_, &QPushButton::clicked, this, "JournalSettingsDialog.browse",
                  [this] { _browse_folder(); });
  form->addRow(QStringLiteral("Video folder"), box_and_button(folder_, browse_, section));

  counter_ = new TypedSpinBox(section);
  counter_->setRange(static_cast<int>(DEFAULT_JOURNAL_TRADE_COUNTER),
                     static_cast<int>(MAX_JOURNAL_TRADE_COUNTER));
  counter_->setValue(static_cast<int>(std::clamp<long long>(
      to_whole_int(json_member(settings_, "trade_counter")).value_or(DEFAULT_JOURNAL_TRADE_COUNTER),
      DEFAULT_JOURNAL_TRADE_COUNTER, MAX_JOURNAL_TRADE_COUNTER)));
  counter_reset_ = new QPushButton(QStringLiteral("Reset"), section);
  connect(counter_reset_, &QPushButton::clicked, this,
          [this] { counter_->setValue(static_cast<int>(DEFAULT_JOURNAL_TRADE_COUNTER)); });
  form->addRow(QStringLiteral("Trade counter"), box_and_button(counter_, counter_reset_, section));

  form->addRow(_switch_row(prompt_, QStringLiteral("Require journal entry after a position closes"),
                           truthy(json_member(settings_, "prompt_journal_after_close")), section));
  prompt_->setToolTip(QStringLiteral("Open a required journal dialog whenever a position is fully closed."));

  auto* audio = new QLabel(QStringLiteral("Audio / microphone"), section);
  audio->setObjectName(QStringLiteral("journalSubTitle"));
  form->addRow(audio);
  form->addRow(_switch_row(microphone_, QStringLiteral("Record microphone audio"),
                           truthy(json_member(settings_, "record_microphone")), section));
  microphone_list_ = new QComboBox(section);
  form->addRow(QStringLiteral("Microphone"), microphone_list_);
  return section;
}

QWidget* JournalSettingsDialog::_build_fields_section(const JournalSettingsDialogArgs& args) {
  QFrame* section = journal_settings_dialog_cpp::section_frame(this);
  auto* layout = new QVBoxLayout(section);
  layout->setContentsMargins(12, 10, 12, 10);
  layout->setSpacing(8);
  auto* title = new QLabel(QStringLiteral("Journal fields"), section);
  title->setObjectName(QStringLiteral("journalSectionTitle"));
  layout->addWidget(title);
  editor_ = new JournalFieldDefinitionsEditor(json_member(settings_, "fields"), args.field_has_data, prompts_,
                                              section);
  layout->addWidget(editor_, 1);
  return section;
}

QWidget* JournalSettingsDialog::_switch_row(ThemeToggle*& toggle, const QString& text, bool on,
                                            QWidget* parent) {
  auto* row = new QWidget(parent);
  row->setObjectName(QStringLiteral("journalSwitchRow"));
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(10);
  toggle = new ThemeToggle(row, false, journal_settings_dialog_cpp::SWITCH_SCALE);
  toggle->setChecked(on);
  auto* label = new QLabel(text, row);
  label->setObjectName(QStringLiteral("journalSwitchLabel"));
  label->setCursor(Qt::PointingHandCursor);
  label->installEventFilter(this);
  switch_labels_.emplace_back(label, toggle);
  layout->addWidget(toggle);
  layout->addWidget(label);
  layout->addStretch(1);
  return row;
}

QLabel* JournalSettingsDialog::switch_label(const ThemeToggle* toggle) const {
  for (const auto& [label, owner] : switch_labels_)
    if (owner == toggle) return label;
  return nullptr;
}

bool JournalSettingsDialog::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease) {
    for (const auto& [label, toggle] : switch_labels_) {
      if (watched != label) continue;
      const auto* release = static_cast<QMouseEvent*>(event);
      // A switch held off (no microphone) stays off through its label too.
      if (toggle->isEnabled() && label->rect().contains(release->position().toPoint()))
        toggle->setChecked(!toggle->isChecked());
      break;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void JournalSettingsDialog::_fill_microphones(const platform::AudioInputReader& reader) {
  // An input list that cannot be read counts as none.
  const Result<std::vector<platform::AudioInputDevice>> read =
      capture("JournalSettingsDialog.microphones",
              [&] { return reader ? reader() : platform::system_audio_inputs(); });
  const std::vector<platform::AudioInputDevice> devices = read.ok ? read.data : decltype(read.data){};
  const QString none = QString::fromLatin1(JOURNAL_NO_MICROPHONE_ID);
  if (devices.empty()) {
    microphone_list_->addItem(QStringLiteral("No microphone found"), none);
    microphone_list_->setEnabled(false);
    microphone_->setChecked(false);
    microphone_->setEnabled(false);
    return;
  }
  microphone_list_->addItem(QStringLiteral("System default microphone"), QString());
  microphone_list_->addItem(QStringLiteral("No microphone audio"), none);
  for (const platform::AudioInputDevice& device : devices) {
    QString name = device.description.trimmed();
    if (name.isEmpty()) name = QStringLiteral("Microphone");
    microphone_list_->addItem(name, QString::fromLatin1(device.id.toHex()));
  }
  const QString wanted = truthy(json_member(settings_, "record_microphone"))
                             ? journal_settings_dialog_cpp::text_of(settings_, "microphone_device_id")
                             : none;
  microphone_list_->setCurrentIndex(journal_settings_dialog_cpp::select_index(*microphone_list_, wanted));
}

void JournalSettingsDialog::_browse_folder() {
  const QString chosen =
      _prompts().existing_directory(this, QStringLiteral("Select Video Folder"), folder_->text().trimmed());
  if (!chosen.isEmpty()) folder_->setText(chosen);
}

Json JournalSettingsDialog::get_settings() {
  const QString microphone = microphone_list_->currentData().toString();
  const bool no_audio = microphone == QLatin1String(JOURNAL_NO_MICROPHONE_ID);
  Json record = settings_;
  record["record_video"] = record_video_->isChecked();
  record["video_quality"] = to_std(quality_->currentData().toString());
  record["video_post_close_seconds"] = post_close_->value();
  record["video_save_dir"] = to_std(folder_->text().trimmed());
  record["record_microphone"] = microphone_->isChecked() && !no_audio;
  record["microphone_device_id"] = no_audio ? std::string() : to_std(microphone);
  record["trade_counter"] = static_cast<long long>(counter_->value());
  record["prompt_journal_after_close"] = prompt_->isChecked();
  record["fields"] = editor_->fields();
  return normalize_journal_settings(record);
}

std::vector<std::string> JournalSettingsDialog::deleted_field_ids() const {
  return editor_->deleted_field_ids();
}

void JournalSettingsDialog::accept() {
  const Json settings = get_settings();
  const Json& fields = json_member(settings, "fields");
  if (truthy(json_member(settings, "prompt_journal_after_close")) && (!fields.is_array() || fields.empty())) {
    _prompts().warning(
        this, QString::fromLatin1(journal_settings_dialog_cpp::TITLE),
        QStringLiteral("Add at least one journal field before requiring a journal entry after close."));
    return;
  }
  QDialog::accept();
}

void JournalSettingsDialog::_apply_size() {
  using namespace journal_settings_dialog_cpp;
  QWidget* owner = parentWidget();
  QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
  if (!screen) {
    resize(SCREENLESS_WIDTH, SCREENLESS_HEIGHT);
    return;
  }
  const QRect area = screen->availableGeometry();
  resize(std::max(MIN_WIDTH, static_cast<int>(area.width() * 0.75)),
         std::max(MIN_HEIGHT, static_cast<int>(area.height() * 0.75)));
}

void JournalSettingsDialog::_apply_style() {
  using journal_settings_dialog_cpp::Palette;
  const Palette& p = dark_ ? journal_settings_dialog_cpp::DARK : journal_settings_dialog_cpp::LIGHT;
  const QString sheet = QStringLiteral(
      "QDialog { background: %1; color: %4; }"
      "QLabel { color: %4; background: transparent; }"
      "QLabel#journalTitle { font-size: 18px; font-weight: 700; }"
      "QLabel#journalSectionTitle { font-weight: 700; color: %4; }"
      "QLabel#journalSubTitle { font-weight: 700; color: %5; padding-top: 6px; }"
      "QLabel#journalMuted { color: %5; }"
      "QFrame#journalSection { background: %2; border: 1px solid %6; border-radius: 8px; }"
      "QFrame#journalEditorPane { background: %3; border: 1px solid %6; border-radius: 8px; }"
      "QFrame#journalNestedPanel { background: rgba(255,255,255,6); border: 1px solid %6;"
      " border-radius: 7px; }"
      "QWidget#journalSwitchRow { background: transparent; }"
      "QLabel#journalSwitchLabel { color: %4; font-weight: 700; }"
      "QLineEdit, QSpinBox, QDoubleSpinBox, QComboBox, QPlainTextEdit { background: %8; color: %4;"
      " border: 1px solid %9; border-radius: 6px; padding: 5px 7px; }"
      "QTableWidget { background: %8; color: %4; gridline-color: %6; border: 1px solid %6;"
      " selection-background-color: rgba(31,139,76,90); selection-color: %4; }"
      // The style's own highlight would otherwise paint the selected cells.
      "QTableWidget::item:selected { background: rgba(31,139,76,90); color: %4; }"
      "QHeaderView::section { background: %2; color: %5; border: none; border-bottom: 1px solid %6;"
      " padding: 5px; }"
      "QPushButton { background: %7; color: %4; border: 1px solid %6; border-radius: 7px;"
      " padding: 6px 12px; }"
      "QDialogButtonBox QPushButton { min-width: 86px; }"
      "QSplitter::handle { background: transparent; width: 8px; }");
  setStyleSheet(sheet.arg(QLatin1String(p.background), QLatin1String(p.card), QLatin1String(p.pane),
                          QLatin1String(p.text), QLatin1String(p.muted), QLatin1String(p.border),
                          QLatin1String(p.button), QLatin1String(p.input), QLatin1String(p.edge)));
}

ShellPrompts& JournalSettingsDialog::_prompts() {
  static ShellPrompts qt_boxes;
  return prompts_ ? *prompts_ : qt_boxes;
}

}  // namespace vantrel
