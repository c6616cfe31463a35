// The media half of the journal video recorder: it builds the pipeline of
// a recording (screen or window source, microphone), watches its signals,
// falls back once from the screen to the program's window, gives a capture
// up for good, checks that a start took, and tears pipelines down later so
// that signals already on their way still find them. The build's backend
// is ffmpeg filming the X11 display.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScreen>
#include <QThread>
#include <QWidget>
#include <QWindow>

#include <algorithm>

#include "core/clock.h"
#include "platform/media/ffmpeg_locator.h"
#include "platform/media/screen_capture.h"
#include "ui/journal/journal_video_recorder.h"

namespace vantrel {

namespace journal_video_recorder_capture_cpp {

// Wait in milliseconds between letting go of the screen pipeline and opening the window one, and
// again between tries at removing the unfinished screen file. It gives the stopped capture time to
// close that file.
constexpr int CAPTURE_FALLBACK_DELAY_MS = 350;
// Counts removal tries, not repeats. With the first try 350 ms after the error, they come at about
// 350, 700, 1,050 and 1,400 ms, and a failed fourth gives the recording up.
constexpr int CAPTURE_FALLBACK_UNLINK_ATTEMPTS = 4;
constexpr int WINDOWS_MEDIA_AUDIO_SAMPLE_RATE = 48'000;
// Pause between the recorder reporting that it stopped and the first look at its finished file.
constexpr int STOPPED_STATE_DELAY_MS = 400;
// A closing media recorder may still write; its file is removed again then.
constexpr int FAILED_REMOVAL_DELAYS_MS[] = {500, 1'500};
constexpr const char* CAPTURE_SOURCE_FAILED_TEXT = "Capture source failed.";

// The texts of an error signal's arguments, blank ones left out.
QString error_text(const QStringList& arguments) {
  // Each argument is trimmed before it is joined, so {" a ", "", "b"} gives "a b", and a list of
  // blanks gives an empty text that callers can replace by a general one.
  QStringList parts;
  for (const QString& part : arguments)
    if (!part.trimmed().isEmpty()) parts.push_back(part.trimmed());
  return parts.join(QLatin1Char(' '));
}

// Name of the compacted file that may lie beside a recording. Only the last suffix is split off:
// "a.b.mp4" becomes "a.b.compact.mp4", and "clip" without a suffix becomes "clip.compact".
// _remove_incomplete_output depends on this form to find the file.
QString compact_sibling(const QString& path) {
  const QFileInfo info(path);
  const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
  return info.dir().filePath(info.completeBaseName() + QStringLiteral(".compact") + suffix);
}

// Reads the title and id entries that journal_capturable_windows writes. Nothing is returned when
// the value is no array, which differs from an empty list: the first means the windows are
// unknown, the second that there are none.
std::optional<std::vector<CapturableWindowInfo>> windows_from_hint(const Json& list) {
  if (!list.is_array()) return std::nullopt;
  std::vector<CapturableWindowInfo> windows;
  for (const Json& item : list) {
    CapturableWindowInfo window;
    const Json& title = json_member(item, "title");
    const Json& id = json_member(item, "id");
    window.description = title.is_string() ? QString::fromStdString(title.get<std::string>()) : QString();
    // Both integer kinds are accepted because JSON may hold a positive id as signed or unsigned. A
    // negative, missing or non-numeric id makes the window invalid, and so does 0 through the
    // check below. The entry stays in the list, and journal_matching_window passes over it.
    if (id.is_number_unsigned() || (id.is_number_integer() && id.get<long long>() > 0)) {
      window.id = id.get<quint64>();
      window.valid = window.id != 0;
    } else {
      window.valid = false;
    }
    windows.push_back(std::move(window));
  }
  return windows;
}

// Chooses the x264 speed step for a quality key. A faster preset costs less CPU but compresses
// less well. Every key other than "low" and "medium" gets veryfast, the slowest of the three.
QString x264_preset(const std::string& quality) {
  // Weak machines film at `low`: the cheapest encoder speed leaves them the CPU.
  if (quality == "low") return QStringLiteral("ultrafast");
  if (quality == "medium") return QStringLiteral("superfast");
  return QStringLiteral("veryfast");
}

// One recording's pipeline over a single X11ScreenCapture, which is source and recorder at once.
// The settings are collected by configure and the source setters, and nothing runs until
// start_recorder. Hence the calls must come in that order: configure, source, audio, wire, start.
class X11CapturePipeline final : public JournalCapturePipeline {
 public:
  X11CapturePipeline(const QString& ffmpeg, const QString& display)
      : capture_(std::make_unique<platform::X11ScreenCapture>(ffmpeg, display)) {}
  // The connected lambdas use this object's wired_, which is destroyed before capture_ because
  // members go in reverse order. Cutting the connections first keeps a signal sent while capture_
  // is torn down from reaching callbacks that are already gone.
  ~X11CapturePipeline() override { capture_->disconnect(); }

  Result<bool> configure(const QString& output_path, const VideoQualityProfile& profile) override {
    capture_->set_output(output_path);
    capture_->set_video({profile.width, profile.height, profile.frame_rate, profile.raw_video_bitrate,
                         x264_preset(profile.key)});
    // The sound settings are kept in audio_ and handed over whole each time. set_audio_input later
    // adds only the source and passes the same set again, so bitrate, channel count and rate must
    // not be lost in between.
    audio_.bitrate = profile.audio_bitrate;
    audio_.channels = 1;
    audio_.sample_rate = WINDOWS_MEDIA_AUDIO_SAMPLE_RATE;
    capture_->set_audio(audio_);
    return Result<bool>::success(true);
  }
  Result<bool> set_screen_source(const QString& screen_name) override {
    // The screens are read anew on each call, so a name chosen earlier may no longer be listed.
    // The primary screen then takes its place. With no primary either, the failure makes
    // _make_capture go on to a window.
    const std::vector<platform::CaptureScreen> screens = platform::x11_capture_screens();
    auto chosen = std::find_if(screens.begin(), screens.end(),
                               [&](const platform::CaptureScreen& s) { return s.name == screen_name; });
    if (chosen == screens.end())
      chosen = std::find_if(screens.begin(), screens.end(), [](const auto& s) { return s.primary; });
    if (chosen == screens.end()) return Failure{"no screen to capture"};
    capture_->set_screen(*chosen);
    return Result<bool>::success(true);
  }
  Result<bool> set_window_source(const CapturableWindowInfo& window) override {
    // 0 is never a real X11 window, so it is refused here rather than when ffmpeg starts.
    if (window.id == 0) return Failure{"the window has no X11 id"};
    capture_->set_window(window.id);
    return Result<bool>::success(true);
  }
  Result<bool> set_audio_input(const platform::AudioInputDevice& device) override {
    if (device.id.isEmpty()) return Failure{"the device has no id"};
    audio_.source = QString::fromUtf8(device.id);
    capture_->set_audio(audio_);
    return Result<bool>::success(true);
  }
  void wire(JournalCaptureSignals wired) override {
    // Stored before the connections are made, since the lambdas read wired_ at the time of the
    // signal. Of the callbacks, capture_error and recorder_state are raised here. An error of the
    // single ffmpeg therefore takes the capture path, which can still fall back to a window.
    wired_ = std::move(wired);
    QObject::connect(capture_.get(), &platform::X11ScreenCapture::error_occurred, capture_.get(),
                     [this](const QString& code, const QString& description) {
                       if (wired_.capture_error) wired_.capture_error({code, description});
                     });
    QObject::connect(capture_.get(), &platform::X11ScreenCapture::state_changed, capture_.get(),
                     [this](const QString& state) {
                       if (wired_.recorder_state) wired_.recorder_state(state);
                     });
  }
  // One ffmpeg both captures and records: it starts with the recorder.
  Result<bool> start_capture() override { return Result<bool>::success(true); }
  Result<bool> start_recorder() override {
    if (!capture_->record()) return Failure{to_std(capture_->error_string())};
    return Result<bool>::success(true);
  }
  // Both stops end the same capture. stop_capture alone therefore ends the recording too, and
  // _release_capture_pipeline, which calls the two in turn, reaches stop() twice.
  void stop_recorder() override { capture_->stop(); }
  void stop_capture() override { capture_->stop(); }
  QString recorder_state() const override { return capture_->state_name(); }
  QString recorder_error_string() const override { return capture_->error_string(); }

 private:
  std::unique_ptr<platform::X11ScreenCapture> capture_;
  platform::CaptureAudioSettings audio_;
  JournalCaptureSignals wired_;
};

// The X11 backend. It keeps no state: ffmpeg, the display, the screens and the sound devices are
// looked up on every call, so a change between two recordings is seen by the next one.
class X11CaptureBackend final : public JournalCaptureBackend {
 public:
  bool available() const override {
    // The check yields the reason why capture cannot work, so an empty text means that it can.
    return platform::x11_capture_unavailable_reason(platform::ffmpeg_executable(), display()).isEmpty();
  }
  bool window_capture_available() const override { return available(); }
  bool audio_available() const override { return QCoreApplication::instance() != nullptr; }
  std::vector<QString> screen_names() const override {
    std::vector<QString> names;
    for (const platform::CaptureScreen& screen : platform::x11_capture_screens()) names.push_back(screen.name);
    return names;
  }
  // Empty when no screen is marked primary. set_screen_source then finds no screen under that name
  // either and reports the failure.
  QString primary_screen_name() const override {
    for (const platform::CaptureScreen& screen : platform::x11_capture_screens())
      if (screen.primary) return screen.name;
    return {};
  }
  std::optional<std::vector<CapturableWindowInfo>> capturable_windows(
      const JournalRecorderOwner& owner) const override {
    // A window list in the owner's hint wins over reading the widgets, even when it is empty. This
    // lets an owner on another thread hand over a list that was read on the GUI thread.
    if (const Json& listed = json_member(owner.hint, JOURNAL_CAPTURE_WINDOWS_KEY); listed.is_array())
      return windows_from_hint(listed);
    // Widgets are read on the GUI thread alone.
    if (owner.window && QCoreApplication::instance() &&
        QThread::currentThread() == QCoreApplication::instance()->thread())
      return windows_from_hint(journal_capturable_windows());
    return std::nullopt;
  }
  std::optional<std::vector<platform::AudioInputDevice>> audio_inputs() const override {
    return platform::system_audio_inputs();
  }
  std::optional<platform::AudioInputDevice> default_audio_input() const override {
    platform::AudioInputDevice device = platform::system_default_audio_input();
    // A device without an id cannot be opened by set_audio_input, so it counts as no default, and
    // _make_audio_input takes the first listed device instead.
    if (device.id.isEmpty()) return std::nullopt;
    return device;
  }
  Result<std::unique_ptr<JournalCapturePipeline>> create_pipeline(QObject*) override {
    // The lookup is made here in full, unlike in available(), because its own reason is wanted for
    // the message. When the locator gives one it is passed on, otherwise the general reason is.
    const platform::FfmpegLookup ffmpeg = platform::locate_ffmpeg();
    const QString reason = platform::x11_capture_unavailable_reason(ffmpeg.path, display());
    if (!reason.isEmpty()) return Failure{to_std(ffmpeg.reason.isEmpty() ? reason : ffmpeg.reason)};
    return Result<std::unique_ptr<JournalCapturePipeline>>::success(
        std::make_unique<X11CapturePipeline>(ffmpeg.path, display()));
  }

 private:
  static QString display() { return qEnvironmentVariable("DISPLAY").trimmed(); }
};

}  // namespace journal_video_recorder_capture_cpp

std::shared_ptr<JournalCaptureBackend> default_journal_capture_backend() {
  return std::make_shared<journal_video_recorder_capture_cpp::X11CaptureBackend>();
}

// Lists the program's own top-level windows as title and id pairs, in the form windows_from_hint
// reads back. It touches widgets, so it must be called on the GUI thread. Without a widget
// application or on a platform other than xcb the list is empty.
Json journal_capturable_windows() {
  Json windows = Json::array();
  // Other platform plugins' window ids are not the display's.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance()) ||
      QGuiApplication::platformName() != QLatin1String("xcb"))
    return windows;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    // internalWinId only reports an id that exists, whereas winId would create a native window as
    // a side effect. A widget without one has nothing on the display to film.
    if (!widget->isVisible() || !widget->internalWinId()) continue;
    // Menus, tooltips and splash screens are visible top-level widgets too, but short-lived.
    // Leaving them out also keeps them from upsetting the rule that a single valid window is taken
    // whatever its title.
    const Qt::WindowType type = widget->windowType();
    if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::SplashScreen) continue;
    windows.push_back(Json{{"title", to_std(widget->windowTitle())},
                           {"id", static_cast<quint64>(widget->internalWinId())}});
  }
  return windows;
}

// Device ids are raw bytes, so settings and log carry them as lower-case hex: the bytes "hw"
// become "6877". The microphone_device_id setting is compared with this form and must be stored in
// it.
QString journal_audio_device_id(const QByteArray& id) { return QString::fromLatin1(id.toHex()); }

// Picks the window to film. The first valid window in list order that meets either the title test
// or the name test is returned. Failing that, a lone valid window is taken whatever it is called,
// while two or more without a match give nothing, since a guess might film the wrong one.
std::optional<CapturableWindowInfo> journal_matching_window(const std::vector<CapturableWindowInfo>& windows,
                                                            const QString& wanted_title) {
  const QString wanted = wanted_title.trimmed().toLower();
  int valid = 0;
  std::optional<CapturableWindowInfo> only;
  for (const CapturableWindowInfo& window : windows) {
    if (!window.valid.value_or(false)) continue;
    ++valid;
    only = window;
    const QString description = window.description.trimmed().toLower();
    // Titles match when either contains the other, ignoring case: wanted "Charts - Main" finds a
    // window called "charts". Both must be non-empty, because every string contains the empty one
    // and an untitled window would otherwise match at once.
    if (!wanted.isEmpty() && !description.isEmpty() &&
        (wanted.contains(description) || description.contains(wanted)))
      return window;
    if (description.contains(QLatin1String("vantrel")) || description.contains(QLatin1String("darid-izor")))
      return window;
  }
  // Here only holds the last valid window seen, which is the sole one just when the count is 1.
  if (valid == 1) return only;
  return std::nullopt;
}

// ---- building

bool JournalVideoRecorder::_qt_multimedia_available() const {
  const Result<bool> available = capture("JournalVideoRecorder.available", [&] { return backend_->available(); });
  // A check that failed counts as not available, just like one that answered no.
  return available.ok && available.data;
}

Result<bool> JournalVideoRecorder::_configure_recorder(JournalCapturePipeline& recorder,
                                                       const QString& output_path,
                                                       const VideoQualityProfile& profile) {
  return capture("JournalVideoRecorder.configure_recorder",
                 [&] { return recorder.configure(output_path, profile); });
}

// Adds a microphone to the pipeline, and returns whether it did. Sound is optional: each way out
// without it is logged or plainly unavailable, and start_window_pipeline ignores the answer and
// films silently. The device is the one from the settings, else the backend's default, else the
// first listed.
bool JournalVideoRecorder::_make_audio_input(JournalCapturePipeline& session, const Json& settings) {
  if (!backend_->audio_available()) return false;
  const Json& enabled = json_member(settings, "record_microphone");
  // Only an explicit false switches the microphone off. A missing setting, or one of another type,
  // leaves it on.
  if (enabled.is_boolean() && !enabled.get<bool>()) {
    _log("audio_skipped", Json{{"reason", "disabled"}});
    return false;
  }
  const Result<std::optional<std::vector<platform::AudioInputDevice>>> listed =
      capture("JournalVideoRecorder.audio_inputs", [&] { return backend_->audio_inputs(); });
  if (!listed.ok || !listed.data || listed.data->empty()) {
    _log("audio_skipped", Json{{"reason", "no_input_devices"}});
    return false;
  }
  const std::vector<platform::AudioInputDevice>& devices = *listed.data;
  const Json& wanted_json = json_member(settings, "microphone_device_id");
  const QString wanted =
      wanted_json.is_string() ? QString::fromStdString(wanted_json.get<std::string>()).trimmed() : QString();
  std::optional<platform::AudioInputDevice> chosen;
  if (!wanted.isEmpty()) {
    const auto match = std::find_if(devices.begin(), devices.end(), [&](const platform::AudioInputDevice& d) {
      return journal_audio_device_id(d.id) == wanted;
    });
    if (match != devices.end()) chosen = *match;
  }
  if (!chosen) {
    const Result<std::optional<platform::AudioInputDevice>> fallback =
        capture("JournalVideoRecorder.default_audio_input", [&] { return backend_->default_audio_input(); });
    if (fallback.ok && fallback.data) chosen = *fallback.data;
  }
  // The list was found non-empty above, which front() depends on.
  if (!chosen) chosen = devices.front();
  const Result<bool> attached =
      capture("JournalVideoRecorder.audio_input", [&] { return session.set_audio_input(*chosen); });
  if (!attached.ok) {
    _log("audio_failed", Json{{"reason", attached.error}});
    return false;
  }
  _log("audio_attached", Json{{"device", to_std(chosen->description)},
                              {"device_id", to_std(journal_audio_device_id(chosen->id))}});
  return true;
}

// Gives the pipeline its source and returns "screen", "window" or, when neither worked, an empty
// text. The caller stores the answer as the recording's source, and _on_capture_error compares it
// with "screen" to decide whether a fallback is left, so the words must agree. With window_only
// the screen is not tried.
QString JournalVideoRecorder::_make_capture(JournalCapturePipeline& session, const JournalRecorderOwner& owner,
                                            bool window_only) {
  if (!window_only) {
    const Result<bool> made = capture("JournalVideoRecorder.screen_capture", [&]() -> Result<bool> {
      const std::vector<QString> names = backend_->screen_names();
      QString chosen;
      // A live window decides the screen by where it stands, and the hint's screen_name counts
      // only when there is no window. Either name must be among the backend's screens. A window
      // not yet created natively, or a name not listed, leads to the primary screen.
      if (owner.window) {
        if (const QWindow* native = owner.window->windowHandle(); native && native->screen())
          chosen = native->screen()->name();
        if (std::find(names.begin(), names.end(), chosen) == names.end()) chosen.clear();
      } else if (const Json& wanted = json_member(owner.hint, "screen_name"); wanted.is_string()) {
        const QString name = QString::fromStdString(wanted.get<std::string>()).trimmed();
        if (!name.isEmpty() && std::find(names.begin(), names.end(), name) != names.end()) chosen = name;
      }
      if (chosen.isEmpty()) chosen = backend_->primary_screen_name();
      return session.set_screen_source(chosen);
    });
    if (made.ok) return QStringLiteral("screen");
    last_error_ = QStringLiteral("Screen capture unavailable: ") + QString::fromStdString(made.error);
    _log("screen_capture_unavailable", Json{{"reason", made.error}});
  }
  return _make_window_capture(session, owner);
}

QString JournalVideoRecorder::_make_window_capture(JournalCapturePipeline& session,
                                                   const JournalRecorderOwner& owner) {
  if (!backend_->window_capture_available()) return {};
  const Result<std::optional<CapturableWindowInfo>> found =
      capture("JournalVideoRecorder.matching_window", [&] { return _matching_window(owner); });
  // Finding no window is an ordinary outcome, so it is logged but leaves last_error_ alone. A
  // search that failed is turned into a failure below and shares the handling of a refused source.
  if (found.ok && !found.data) {
    _log("window_capture_unavailable", Json{{"reason", "matching_window_not_found"}});
    return {};
  }
  const Result<bool> made = found.ok ? capture("JournalVideoRecorder.window_capture",
                                               [&] { return session.set_window_source(*found.data); })
                                     : Result<bool>(Failure{found.error});
  if (!made.ok) {
    last_error_ = QStringLiteral("Window capture unavailable: ") + QString::fromStdString(made.error);
    _log("window_capture_unavailable", Json{{"reason", made.error}});
    return {};
  }
  return QStringLiteral("window");
}

std::optional<CapturableWindowInfo> JournalVideoRecorder::_matching_window(const JournalRecorderOwner& owner) const {
  if (!backend_->window_capture_available()) return std::nullopt;
  const std::optional<std::vector<CapturableWindowInfo>> windows = backend_->capturable_windows(owner);
  if (!windows) return std::nullopt;
  // The title may stay empty when the owner has neither a window nor a hinted title. The match
  // then rests on the program's name or on there being one valid window.
  QString title;
  if (owner.window) {
    title = owner.window->windowTitle();
  } else if (const Json& hinted = json_member(owner.hint, "window_title"); hinted.is_string()) {
    title = QString::fromStdString(hinted.get<std::string>());
  }
  return journal_matching_window(*windows, title);
}

// ---- signals

void JournalVideoRecorder::_wire_errors(const RecordingPtr& recording) {
  if (!recording || !recording->pipeline) return;
  // Serves only as an identity to compare with the recording's current pipeline and is never
  // dereferenced, so it may outlive the object.
  const JournalCapturePipeline* emitter = recording->pipeline.get();
  const std::string key = recording->trade_key;
  JournalCaptureSignals wired;
  wired.recorder_error = [this, key, emitter](const QStringList& arguments) {
    // Raised before the handler runs, so that the next sync is not taken for a repeat of the
    // settled one after the signal changed something. Stale signals raise it as well.
    ++generation_;
    (void)capture("JournalVideoRecorder.on_recorder_error",
                  [&] { _on_recorder_error(key, arguments, emitter); });
  };
  wired.capture_error = [this, key, emitter](const QStringList& arguments) {
    ++generation_;
    (void)capture("JournalVideoRecorder.on_capture_error", [&] { _on_capture_error(key, arguments, emitter); });
  };
  wired.recorder_state = [this, key, emitter](const QString& state) {
    ++generation_;
    (void)capture("JournalVideoRecorder.on_recorder_state_changed",
                  [&] { _on_recorder_state_changed(key, state, emitter); });
  };
  recording->pipeline->wire(std::move(wired));
}

void JournalVideoRecorder::_on_recorder_error(const std::string& trade_key, const QStringList& arguments,
                                              const JournalCapturePipeline* emitter) {
  const RecordingPtr recording = recording_of(trade_key);
  // A signal counts only if it comes from the pipeline in use. During a rebuild the pointer is
  // empty, so late errors of the old pipeline are merely logged and cannot harm its replacement.
  if (!recording || recording->pipeline.get() != emitter) {
    _log("stale_recorder_error_ignored",
         Json{{"trade_key", trade_key},
              {"message", to_std(journal_video_recorder_capture_cpp::error_text(arguments))}});
    return;
  }
  // A recorder error is remembered and announced, but the recording goes on. Ending or replacing
  // it is left to the capture error path.
  _remember_error(trade_key, arguments);
}

void JournalVideoRecorder::_remember_error(const std::string& trade_key, const QStringList& arguments) {
  last_error_ = QString::fromStdString(trade_key) + QStringLiteral(": ") +
                journal_video_recorder_capture_cpp::error_text(arguments).trimmed();
  const RecordingPtr recording = recording_of(trade_key);
  // With the recording still known, the error names all trades it covers. Otherwise only the trade
  // that the signal was wired for can be named.
  const Json keys = recording ? key_list(recording->trade_keys) : Json::array({trade_key});
  _log("error", Json{{"trade_key", trade_key}, {"trade_keys", keys}, {"message", to_std(last_error_)}});
  _emit_event("error", Json{{"trade_key", trade_key}, {"trade_keys", keys}, {"message", to_std(last_error_)}});
}

// Decides what a broken source means for the recording. An error from an old pipeline is ignored,
// one during the closing tail ends the recording early, the first one while filming the screen
// leads to the window fallback, and otherwise the recording is given up.
void JournalVideoRecorder::_on_capture_error(const std::string& trade_key, const QStringList& arguments,
                                             const JournalCapturePipeline* emitter) {
  using namespace journal_video_recorder_capture_cpp;
  QString text = error_text(arguments);
  if (text.isEmpty()) text = QString::fromLatin1(CAPTURE_SOURCE_FAILED_TEXT);
  const RecordingPtr recording = recording_of(trade_key);
  if (!recording || recording->pipeline.get() != emitter) {
    _log("stale_capture_error_ignored", Json{{"trade_key", trade_key}, {"message", to_std(text)}});
    return;
  }
  // Every trade of the recording has closed: what was filmed so far is the
  // video, so the recording ends now rather than being replaced.
  if (recording->stop_pending || recording->stop_requested) {
    _log("capture_error_while_stopping", Json{{"trade_key", recording->trade_key},
                                              {"trade_keys", key_list(recording->trade_keys)},
                                              {"path", to_std(recording->output_path)},
                                              {"message", to_std(text)}});
    // When the stop has already been requested the finish is under way, and a second one must not
    // be started.
    if (!recording->stop_requested) _finish_recording(recording->trade_key, recording->stop_token);
    return;
  }
  if (recording->source == QLatin1String("screen") && !recording->capture_fallback_attempted &&
      backend_->window_capture_available()) {
    // Set before anything else happens, so that a recording falls back once at most: an error of
    // the window pipeline, or of the fallback itself, goes on to _fail_capture_recording.
    recording->capture_fallback_attempted = true;
    recording->capture_recovery_pending = true;
    // Raising the number voids the start check still waiting for the old pipeline. If that check
    // was set up for generation 0, it finds 1 and returns. The retry below carries the new number
    // for the same reason.
    const long long generation = ++recording->pipeline_generation;
    _log("capture_fallback_scheduled", Json{{"trade_key", recording->trade_key},
                                            {"trade_keys", key_list(recording->trade_keys)},
                                            {"source", "screen"},
                                            {"target_source", "window"},
                                            {"message", to_std(text)},
                                            {"generation", generation}});
    _release_capture_pipeline(*recording);
    // The delayed call must not keep a recording alive that is dropped during the wait.
    const std::weak_ptr<Recording> weak = recording;
    after(CAPTURE_FALLBACK_DELAY_MS, [this, weak, generation] {
      if (const RecordingPtr r = weak.lock()) _retry_capture_with_window(r, generation, 0);
    });
    return;
  }
  _fail_capture_recording(recording, to_std(text));
}

void JournalVideoRecorder::_on_recorder_state_changed(const std::string& trade_key, const QString& state,
                                                      const JournalCapturePipeline* emitter) {
  const RecordingPtr recording = recording_of(trade_key);
  // States count only once a stop was requested. StoppedState then begins the completion, with the
  // first attempt numbered 0.
  if (!recording || recording->pipeline.get() != emitter || !recording->stop_requested) return;
  const QString path = recording->output_path;
  _log("state_changed", Json{{"trade_key", trade_key}, {"state", to_std(state)}, {"path", to_std(path)}});
  if (state != QLatin1String("StoppedState")) return;
  const std::weak_ptr<Recording> weak = recording;
  after(journal_video_recorder_capture_cpp::STOPPED_STATE_DELAY_MS,
        [this, trade_key, path, weak] { _notify_finished_when_ready(trade_key, path, 0, weak); });
}

// ---- tearing down

void JournalVideoRecorder::_release_capture_pipeline(Recording& recording) {
  // Moved out before the stops, so that a signal sent while stopping finds no pipeline in the
  // recording and is treated as stale. It also makes a second release do nothing.
  PipelinePtr pipeline = std::move(recording.pipeline);
  if (!pipeline) return;
  (void)capture("JournalVideoRecorder.release.stop_recorder", [&] { pipeline->stop_recorder(); });
  (void)capture("JournalVideoRecorder.release.stop_capture", [&] { pipeline->stop_capture(); });
  release_pipeline_later(std::move(pipeline));
}

void JournalVideoRecorder::release_pipeline_later(PipelinePtr pipeline) {
  if (!pipeline) return;
  // Signals already queued for the pipeline still find it, and are then stale.
  auto held = std::make_shared<PipelinePtr>(std::move(pipeline));
  after(0, [held] { held->reset(); });
}

// Stops the source but leaves the pipeline in the recording, unlike a release. Its last signals
// therefore still match, and the stopped state can lead on to completion.
void JournalVideoRecorder::_stop_capture(Recording& recording) {
  if (!recording.pipeline) return;
  (void)capture("JournalVideoRecorder.stop_capture", [&] { recording.pipeline->stop_capture(); });
}

// Deletes the recording's file and its compacted sibling. True means that neither is left,
// including when the path is empty or nothing was there, so a retry can wait on the answer.
bool JournalVideoRecorder::_remove_incomplete_output(const QString& path) const {
  if (path.isEmpty()) return true;
  bool removed = true;
  for (const QString& file : {path, journal_video_recorder_capture_cpp::compact_sibling(path)}) {
    // exists() follows links and says no for one whose target is gone, so such links are looked
    // for separately.
    if (!QFileInfo::exists(file) && !QFileInfo(file).isSymLink()) continue;
    // The removal stands first in the condition, so the second file is still tried after the first
    // one failed.
    removed = QFile::remove(file) && removed;
  }
  return removed;
}

// ---- repairing

void JournalVideoRecorder::_retry_capture_with_window(const RecordingPtr& recording, long long generation,
                                                      int attempt) {
  using namespace journal_video_recorder_capture_cpp;
  // During the wait the recording may have ended or another may have taken its key. Only the very
  // same object is repaired.
  if (!recording || recording_of(recording->trade_key) != recording) return;
  if (recording->pipeline_generation != generation || !recording->capture_recovery_pending) return;
  // The trades closed during the wait, and the fallback would throw away the screen part and have
  // nothing left to film.
  if (recording->stop_requested || recording->open_trade_keys.empty())
    return _fail_capture_recording(recording, "Capture failed while the trade was closing.");
  // The window pipeline writes to the same path, so the unfinished screen file has to be gone
  // before it starts.
  if (!_remove_incomplete_output(recording->output_path)) {
    const int next = attempt + 1;
    if (next >= CAPTURE_FALLBACK_UNLINK_ATTEMPTS)
      return _fail_capture_recording(recording, "Could not remove the incomplete screen recording before fallback.");
    _log("capture_fallback_cleanup_wait", Json{{"trade_key", recording->trade_key},
                                               {"path", to_std(recording->output_path)},
                                               {"attempt", next}});
    const std::weak_ptr<Recording> weak = recording;
    after(CAPTURE_FALLBACK_DELAY_MS, [this, weak, generation, next] {
      if (const RecordingPtr r = weak.lock()) _retry_capture_with_window(r, generation, next);
    });
    return;
  }
  const Result<bool> started =
      capture("JournalVideoRecorder.window_fallback", [&] { return start_window_pipeline(recording); });
  if (!started.ok) {
    // The start may have failed before or after the pipeline was stored in the recording. If none
    // is there, this does nothing.
    _release_capture_pipeline(*recording);
    return _fail_capture_recording(recording, "Window capture fallback failed: " + started.error);
  }
  last_error_.clear();
  _log("capture_fallback_started", Json{{"trade_key", recording->trade_key},
                                        {"trade_keys", key_list(recording->trade_keys)},
                                        {"path", to_std(recording->output_path)},
                                        {"source", "window"},
                                        {"video_quality", recording->video_quality},
                                        {"low_end_mode", recording->low_end_mode},
                                        {"generation", recording->pipeline_generation}});
  _emit_event("recovered", Json{{"trade_key", recording->trade_key},
                                {"trade_keys", key_list(recording->trade_keys)},
                                {"path", to_std(recording->output_path)},
                                {"source", "window"},
                                {"video_quality", recording->video_quality}});
  // The new pipeline gets its own start check, under the generation it was started with.
  verify_later(recording->trade_key, recording->pipeline_generation);
}

// Builds and starts a window pipeline for a recording that has lost its screen one, keeping path,
// quality and sound settings. Until the pipeline is stored in the recording, each failure releases
// it here. After that it belongs to the recording and the caller releases it.
Result<bool> JournalVideoRecorder::start_window_pipeline(const RecordingPtr& recording) {
  Result<std::unique_ptr<JournalCapturePipeline>> made = backend_->create_pipeline(this);
  if (!made.ok || !made.data) return Failure{made.error};
  PipelinePtr pipeline = std::move(made.data);
  const Result<bool> configured = _configure_recorder(*pipeline, recording->output_path, recording->video_profile);
  if (!configured.ok) {
    release_pipeline_later(std::move(pipeline));
    return Failure{configured.error};
  }
  if (_make_capture(*pipeline, recording->owner_hint, true) != QLatin1String("window")) {
    release_pipeline_later(std::move(pipeline));
    return Failure{"A matching Vantrel window is not available for capture."};
  }
  (void)_make_audio_input(*pipeline, recording->audio_settings);
  // Stored before wiring and starting: _wire_errors takes the pipeline from the recording, and an
  // error sent during the start would otherwise look stale and be ignored.
  recording->pipeline = std::move(pipeline);
  recording->source = QStringLiteral("window");
  // The film begins anew, since the screen part was deleted.
  recording->started_at = clock_->wall_s();
  // Cleared so that the start check, which skips recordings under repair, looks at this pipeline.
  recording->capture_recovery_pending = false;
  _wire_errors(recording);
  const Result<bool> capturing = recording->pipeline->start_capture();
  if (!capturing.ok) return capturing;
  return recording->pipeline->start_recorder();
}

// ---- giving up

void JournalVideoRecorder::_fail_capture_recording(const RecordingPtr& recording, const std::string& message) {
  using namespace journal_video_recorder_capture_cpp;
  recording->capture_recovery_pending = false;
  // The keys are blocked before the recording goes, so no sync can find them free in between. The
  // main key is added separately in case trade_keys no longer holds it.
  for (const std::string& key : recording->trade_keys) capture_retry_blocked_keys_.insert(key);
  capture_retry_blocked_keys_.insert(recording->trade_key);
  _release_capture_pipeline(*recording);
  _remove_recording(recording);
  const QString path = recording->output_path;
  (void)_remove_incomplete_output(path);
  // The path is copied into the timers, so the later removals work without the recording.
  for (const int delay : FAILED_REMOVAL_DELAYS_MS) after(delay, [this, path] { (void)_remove_incomplete_output(path); });
  const QString text = QString::fromStdString(message).trimmed();
  last_error_ = QString::fromStdString(recording->trade_key) + QStringLiteral(": ") +
                (text.isEmpty() ? QString::fromLatin1(CAPTURE_SOURCE_FAILED_TEXT) : text);
  _log("capture_failed", Json{{"trade_key", recording->trade_key},
                              {"trade_keys", key_list(recording->trade_keys)},
                              {"path", to_std(path)},
                              {"message", to_std(last_error_)},
                              {"fallback_attempted", recording->capture_fallback_attempted}});
  _emit_event("error", Json{{"trade_key", recording->trade_key},
                            {"trade_keys", key_list(recording->trade_keys)},
                            {"path", to_std(path)},
                            {"message", to_std(last_error_)}});
}

// ---- the start check

void JournalVideoRecorder::verify_later(const std::string& trade_key, long long generation) {
  after(JOURNAL_VIDEO_VERIFY_DELAY_MS, [this, trade_key, generation] { _verify_recording_started(trade_key, generation); });
}

// Looks at the recorder once, a while after its start, and reports the result as an event. Without
// a generation the check applies to whichever pipeline is in use; with one, it lapses when the
// pipeline has been replaced since.
void JournalVideoRecorder::_verify_recording_started(const std::string& trade_key,
                                                     std::optional<long long> generation) {
  const RecordingPtr recording = recording_of(trade_key);
  if (!recording || (generation && *generation != recording->pipeline_generation)) return;
  // Between the screen error and the window start there is nothing to check.
  if (recording->capture_recovery_pending || !recording->pipeline) return;
  const QString state = recording->pipeline->recorder_state();
  const QString error = recording->pipeline->recorder_error_string();
  const Json fields{{"trade_key", trade_key},
                    {"trade_keys", key_list(recording->trade_keys)},
                    {"path", to_std(recording->output_path)},
                    {"source", to_std(recording->source)},
                    {"video_quality", recording->video_quality},
                    {"state", to_std(state)},
                    {"error", to_std(error)}};
  _log("start_verified", fields);
  // The error text alone decides. The state is only passed along, and an error here is announced
  // without ending the recording.
  if (!error.trimmed().isEmpty()) {
    last_error_ = QString::fromStdString(trade_key) + QStringLiteral(": ") + error.trimmed();
    _emit_event("error", Json{{"trade_key", trade_key}, {"message", to_std(last_error_)}});
    return;
  }
  _emit_event("verified", fields);
}

}  // namespace vantrel
