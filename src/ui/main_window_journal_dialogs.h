#pragma once
// The window's journal dialogs and recorder, installed at construction.
// Each opener builds its dialog for one modal run over the window and runs
// it through the window's prompts; the openers not built yet keep their
// "not available" defaults.
#include <memory>

#include "platform/media/audio_inputs.h"
#include "ui/main_window_journal.h"

namespace vantrel {

class MainWindow;

class MainWindowJournalDialogs : public ShellJournalDialogs {
 public:
  explicit MainWindowJournalDialogs(MainWindow& window) : window_(window) {}

  bool offers_settings() const override;
  Result<std::optional<JournalSettingsAnswer>> journal_settings(
      QWidget* parent, const QString& theme, const Json& settings,
      const std::function<bool(const std::string& field_id)>& field_has_data) override;

  // Where the settings dialog lists microphones from; the system's inputs when empty.
  void set_audio_inputs(platform::AudioInputReader reader) { audio_inputs_ = std::move(reader); }

 private:
  MainWindow& window_;
  platform::AudioInputReader audio_inputs_;
};

std::shared_ptr<MainWindowJournalDialogs> install_journal_dialogs(MainWindow& window);

}  // namespace vantrel
