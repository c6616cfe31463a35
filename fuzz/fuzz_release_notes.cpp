// The installed release history, or the single release record beside it.
#include "core/release_history.h"
#include "fuzz_support.h"

VANTREL_FUZZ_TARGET(fuzz_release_notes) {
  using namespace vantrel;
  fuzz::ensure_app();
  static const QString folder = fuzz::home() + QStringLiteral("/release");
  QDir().mkpath(folder);
  release_history::set_release_folder(folder);
  // The first byte picks the file, so both forms are reached.
  const bool record_form = size > 0 && (data[0] & 1);
  QFile::remove(folder + QStringLiteral("/release_history.json"));
  QFile::remove(folder + QStringLiteral("/release_record.json"));
  fuzz::write_file(folder + (record_form ? QStringLiteral("/release_record.json")
                                         : QStringLiteral("/release_history.json")),
                   data, size);
  release_history::clear_release_history_cache();
  (void)release_history::release_notes("en");
  (void)release_history::release_notes("de");
  (void)release_history::all_releases();
  (void)release_history::current_release();
  release_history::set_release_folder(QString());
  return 0;
}
