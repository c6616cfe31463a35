#pragma once
// What the journal video recorder needs of a capture pipeline, so the
// recorder's rules run the same over the real capture and over a simulated
// one: the backend makes one pipeline per recording (its capture session,
// media recorder, capture source and audio input), and the pipeline reports
// its errors and state changes through the signals the recorder wires.
#include <QByteArray>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "platform/media/audio_inputs.h"

class QObject;
class QWidget;

namespace vantrel {

// One quality step of the recording and of its compaction.
struct VideoQualityProfile {
  std::string key;
  int width = 0;
  int height = 0;
  double frame_rate = 0;
  long long raw_video_bitrate = 0;
  int audio_bitrate = 0;
  int x264_crf = 0;
  QSize size() const { return QSize(width, height); }
};

// Whom a recording films: the main window itself when the recorder shares
// its thread, otherwise the hint mapping ({"window_title", "screen_name"})
// made on the GUI thread. Handed to the pipeline unchanged.
struct JournalRecorderOwner {
  QPointer<QWidget> window;
  Json hint = Json::object();
};

// A window the platform offers for capture: its description (the title)
// and its system id. `valid` empty: its validity could not be read.
struct CapturableWindowInfo {
  QString description;
  quint64 id = 0;
  std::optional<bool> valid = true;
};

// Each handler gets the signal's arguments: the error code's name, then the
// error description.
struct JournalCaptureSignals {
  std::function<void(const QStringList& arguments)> recorder_error;
  std::function<void(const QString& state)> recorder_state;
  std::function<void(const QStringList& arguments)> capture_error;
};

class JournalCapturePipeline {
 public:
  virtual ~JournalCapturePipeline() = default;
  // The media recorder set up for the file and the profile; a setting the
  // platform refuses is left out, the others still apply.
  virtual Result<bool> configure(const QString& output_path, const VideoQualityProfile& profile) = 0;
  // The screen source, on the screen of that name (empty: the primary).
  virtual Result<bool> set_screen_source(const QString& screen_name) = 0;
  virtual Result<bool> set_window_source(const CapturableWindowInfo& window) = 0;
  virtual Result<bool> set_audio_input(const platform::AudioInputDevice& device) = 0;
  // The handlers stay until the pipeline is gone; nothing is called from
  // its destructor.
  virtual void wire(JournalCaptureSignals wired) = 0;
  virtual Result<bool> start_capture() = 0;
  virtual Result<bool> start_recorder() = 0;
  // Both never fail: a stop that goes wrong is left to the readiness checks.
  virtual void stop_recorder() = 0;
  virtual void stop_capture() = 0;
  // The media recorder's state by name ("RecordingState" and its siblings).
  virtual QString recorder_state() const = 0;
  // The media recorder's error text, empty while it has none.
  virtual QString recorder_error_string() const = 0;
};

class JournalCaptureBackend {
 public:
  virtual ~JournalCaptureBackend() = default;
  // Whether capture session, media recorder, media format and screen
  // capture all exist here.
  virtual bool available() const = 0;
  virtual bool window_capture_available() const = 0;
  // Audio input and the device list; without them every recording is silent.
  virtual bool audio_available() const = 0;
  // Screen names in the platform's order, and the primary one's.
  virtual std::vector<QString> screen_names() const = 0;
  virtual QString primary_screen_name() const = 0;
  // Empty when the list cannot be read.
  virtual std::optional<std::vector<CapturableWindowInfo>> capturable_windows(
      const JournalRecorderOwner& owner) const = 0;
  virtual std::optional<std::vector<platform::AudioInputDevice>> audio_inputs() const = 0;
  // Empty when there is none (a null device).
  virtual std::optional<platform::AudioInputDevice> default_audio_input() const = 0;
  // A capture session with its media recorder attached, their Qt objects
  // children of parent.
  virtual Result<std::unique_ptr<JournalCapturePipeline>> create_pipeline(QObject* parent) = 0;
};

// The backend of this build: ffmpeg capturing the X11 display, unavailable
// without ffmpeg or a display.
std::shared_ptr<JournalCaptureBackend> default_journal_capture_backend();

// The owner hint's key for the capturable windows, listed on the GUI thread.
inline constexpr const char* JOURNAL_CAPTURE_WINDOWS_KEY = "capturable_windows";
// The program's own shown top-level windows ({"title", "id"} each); empty
// where the window ids are not the display's (another platform plugin).
// GUI thread only.
Json journal_capturable_windows();

// ---- the rules of the capture, on plain values

// Lower-case hexadecimal text of a device's id bytes; empty without id.
QString journal_audio_device_id(const QByteArray& id);
// The first window that names the wanted title (either containing the
// other) or the product; else the only valid window; else none.
std::optional<CapturableWindowInfo> journal_matching_window(const std::vector<CapturableWindowInfo>& windows,
                                                            const QString& wanted_title);

}  // namespace vantrel
