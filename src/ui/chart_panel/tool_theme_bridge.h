#pragma once
// The drawing-tool template store: named templates per tool kind and theme
// mode, the last settings and the last template chosen per tool and mode,
// in the application's database on a connection of its own. Replies are
// JSON texts; a database failure becomes the error reply, never an
// exception.
#include <QObject>
#include <QString>

#include <memory>

#include "core/json.h"
#include "core/result.h"

namespace vantrel {

namespace sqlite {
class Database;
}

class ToolThemeBridge : public QObject {
  Q_OBJECT

 public:
  // Opens (and creates) the file, its folder and the three tables; a file
  // that cannot be opened leaves every operation answering its failure.
  explicit ToolThemeBridge(const QString& db_path, QObject* parent = nullptr);
  ~ToolThemeBridge() override;

  // The array of {id, name, settings} by name (byte order) then id; a
  // database failure is the result's error.
  Result<QString> listTemplates(const QString& tool, const QString& mode);

 public Q_SLOTS:
  QString saveTemplate(const QString& tool, const QString& mode, const QString& name,
                       const QString& settings);
  QString deleteTemplate(const Json& template_id);
  QString updateTemplate(const Json& template_id, const QString& settings);
  QString getLastSettings(const QString& tool, const QString& mode);
  QString setLastSettings(const QString& tool, const QString& mode, const QString& settings);
  QString clearLastSettings(const QString& tool, const QString& mode);
  long long getLastTemplateId(const QString& tool, const QString& mode);
  QString setLastTemplateId(const QString& tool, const QString& mode, const Json& template_id);

 private:
  template <class F>
  QString write(const char* operation, const char* failure_code, F&& f);

  std::unique_ptr<sqlite::Database> db_;
};

}  // namespace vantrel
