#pragma once
// What the journal video recorder needs of a capture pipeline, so the
// recorder's rules run the same over the real capture and over a simulated
// one: the backend makes one pipeline per recording (its capture session,
// media recorder, capture source and audio input), and the pipeline reports
// its errors and state changes through the signals the recorder wires.
#include <QPointer>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>
#include <string>

#include "core/json.h"
#include "core/result.h"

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

struct JournalCaptureSignals {
  std::function<void(const QString& message)> recorder_error;
  std::function<void(const QString& state)> recorder_state;
  std::function<void(const QString& message)> capture_error;
};

class JournalCapturePipeline {
 public:
  virtual ~JournalCapturePipeline() = default;
  // The media recorder set up for the file and the profile.
  virtual Result<bool> configure(const QString& output_path, const VideoQualityProfile& profile) = 0;
  // "screen" or "window", the kind of source made; empty when none could be.
  virtual QString create_source(const JournalRecorderOwner& owner) = 0;
  // The microphone the settings choose; none attached is no failure.
  virtual void create_audio_input(const Json& settings) = 0;
  virtual void wire(JournalCaptureSignals wired) = 0;
  virtual Result<bool> start_capture() = 0;
  virtual Result<bool> start_recorder() = 0;
  // Both never fail: a stop that goes wrong is left to the readiness checks.
  virtual void stop_recorder() = 0;
  virtual void stop_capture() = 0;
  // The media recorder's state by name ("RecordingState" and its siblings).
  virtual QString recorder_state() const = 0;
};

class JournalCaptureBackend {
 public:
  virtual ~JournalCaptureBackend() = default;
  // Whether capture session, media recorder, media format and screen
  // capture all exist here.
  virtual bool available() const = 0;
  // A capture session with its media recorder attached, their Qt objects
  // children of parent.
  virtual Result<std::unique_ptr<JournalCapturePipeline>> create_pipeline(QObject* parent) = 0;
};

// The backend of this build. Qt 6.4 has no screen capture, so until a
// capture of our own is built every start reports capture as unavailable.
std::shared_ptr<JournalCaptureBackend> default_journal_capture_backend();

}  // namespace vantrel
