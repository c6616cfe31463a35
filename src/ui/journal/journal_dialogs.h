#pragma once
// The journal's dialogs and recorder, installed at the window's construction.
// Each opener builds its dialog for one modal run over the given parent and
// runs it through the prompts in force; the openers not built yet keep their
// "not available" defaults.
#include <functional>
#include <memory>

#include "platform/media/audio_inputs.h"
#include "ui/journal/journal_feature.h"
#include "ui/journal/journal_video_recorder.h"

namespace vantrel {

class DialogsInForce;

class JournalDialogs : public ShellJournalDialogs {
 public:
  struct Dependencies {
    // Whether its journal is on; off, each opener keeps its default.
    const JournalFeature& journal;
    // The prompts in force, which tests replace.
    const DialogsInForce& dialogs;
  };

  explicit JournalDialogs(Dependencies deps) : deps_(std::move(deps)) {}

  bool offers_settings() const override;
  // The recorder on its own thread, parented to the window.
  Result<std::unique_ptr<JournalRecorderPort>> create_recorder(QWidget* parent,
                                                               JournalRecorderCallbacks callbacks) override;
  Result<std::optional<Json>> trade_journal(QWidget* parent, const QString& theme, const Json& settings,
                                            const Json& entry, const std::string& trade_key,
                                            const QString& summary, bool required) override;
  Result<std::optional<JournalSettingsAnswer>> journal_settings(
      QWidget* parent, const QString& theme, const Json& settings,
      const std::function<bool(const std::string& field_id)>& field_has_data) override;

  // Where the settings dialog lists microphones from; the system's inputs when empty.
  void set_audio_inputs(platform::AudioInputReader reader) { audio_inputs_ = std::move(reader); }
  // What the recorders made from now on capture with; the build's backend when empty.
  void set_recorder_environment(JournalRecorderEnvironment environment) {
    recorder_environment_ = std::move(environment);
  }

 private:
  Dependencies deps_;
  platform::AudioInputReader audio_inputs_;
  JournalRecorderEnvironment recorder_environment_;
};

}  // namespace vantrel
