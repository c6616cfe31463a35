#pragma once
// The chart view's template store on the drawing-tool template tables: a
// view given one of these reads and writes its tools' templates, last
// settings and last templates in the application's database.
#include <QString>

#include <memory>

#include "charting/native/chart_neighbours.h"

namespace vantrel {

class ToolThemeBridge;

class ToolThemeTemplates final : public charting::DrawingToolTemplates {
 public:
  explicit ToolThemeTemplates(const QString& db_path);
  ~ToolThemeTemplates() override;

  ToolThemeBridge& bridge() { return *bridge_; }

  // The remembered template's settings; a remembered template that is gone
  // is forgotten and gives null.
  Json last_template_settings(const std::string& kind, const QString& theme) override;
  std::string last_settings(const std::string& kind, const std::string& mode) override;
  std::string list_templates(const std::string& kind, const std::string& mode) override;
  std::string save_template(const std::string& kind, const std::string& mode, const std::string& name,
                            const std::string& settings_json) override;
  void delete_template(long long template_id) override;
  void update_template(long long template_id, const std::string& settings_json) override;
  void set_last_settings(const std::string& kind, const std::string& mode,
                         const std::string& settings_json) override;
  void clear_last_settings(const std::string& kind, const std::string& mode) override;
  long long last_template_id(const std::string& kind, const std::string& mode) override;
  void set_last_template_id(const std::string& kind, const std::string& mode, long long template_id) override;

 private:
  std::unique_ptr<ToolThemeBridge> bridge_;
};

}  // namespace vantrel
