// An update package as the manager unpacks it: whatever the archive holds,
// every file lands inside the stage and the limits hold.
#include <QDirIterator>
#include <QFileInfo>

#include "fuzz_support.h"
#include "update/update_manager.h"

// Writes the input as a zip, unpacks it into an emptied stage and walks the result even when
// unpacking failed, so a refused archive is held to the same limits.
VANTREL_FUZZ_TARGET(fuzz_update_package) {
  using namespace vantrel;
  const QString home = fuzz::home();
  const QString archive = home + QStringLiteral("/package.zip");
  const QString stage = home + QStringLiteral("/stage");
  // A failed check that throws skips the removal at the end, so leftovers are cleared here.
  QDir(stage).removeRecursively();
  QDir().mkpath(stage);
  fuzz::write_file(archive, data, size);
  const update::ExtractLimits limits{64, qint64{8} << 20};
  const Result<bool> unpacked = update::extract_zip_into(archive, stage, limits);
  fuzz::check(unpacked.ok || !unpacked.error.empty());
  // The closing slash keeps a sibling such as /stage2 from matching the prefix.
  const QString inside = QFileInfo(stage).canonicalFilePath() + QLatin1Char('/');
  qint64 files = 0;
  qint64 bytes = 0;
  // Without Hidden and System, dot files and dangling links would go unseen.
  QDirIterator it(stage, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QFileInfo entry(it.next());
    fuzz::check(!entry.isSymLink() && entry.canonicalFilePath().startsWith(inside));
    if (entry.isFile()) ++files, bytes += entry.size();
  }
  fuzz::check(files <= limits.max_entries && bytes <= limits.max_bytes);
  QDir(stage).removeRecursively();
  return 0;
}
