/*
 * Serves the chart view's template interface by passing each call to an owned ToolThemeBridge,
 * converting between std::string and QString on the way. Most methods are plain forwards; the void
 * ones drop the bridge's reply. last_template_settings does more: it reads the remembered id,
 * searches the template list for it, and clears the id when no entry matches.
 */
#include "ui/chart_panel/tool_theme_templates.h"

#include "charting/native/policy/drawing_template.h"
#include "core/value_rules.h"
#include "ui/chart_panel/tool_theme_bridge.h"

namespace vantrel {
namespace tool_theme_templates_cpp {

QString q(const std::string& text) {
  return to_qstring(text);
}

}  // namespace tool_theme_templates_cpp

namespace tttc = tool_theme_templates_cpp;

// Building the bridge opens the database at once. A failed open does not throw from the bridge's
// guarded stages; later calls then return their empty or failure answers.
ToolThemeTemplates::ToolThemeTemplates(const QString& db_path)
    : bridge_(std::make_unique<ToolThemeBridge>(db_path)) {}

// Must stay in this file, where ToolThemeBridge is complete, because the header only
// forward-declares the type bridge_ deletes.
ToolThemeTemplates::~ToolThemeTemplates() = default;

// Null means that no template is remembered, while {} means that one was found but holds no
// settings object. Callers can use the difference to decide whether a template applies.
Json ToolThemeTemplates::last_template_settings(const std::string& kind, const QString& theme) {
  const std::string mode = charting::drawing_template_mode(to_std(theme));
  const long long id = last_template_id(kind, mode);
  if (id <= 0) return Json();
  for (const Json& entry : charting::drawing_templates_from_payload(list_templates(kind, mode))) {
    // A missing or unreadable id counts as 0, which cannot match because id is above zero at this
    // point.
    if (to_int(entry.value("id", Json())).value_or(0) != id) continue;
    const Json& settings = entry.value("settings", Json());
    return settings.is_object() ? settings : Json::object();
  }
  // Clearing the stored id lets the next call stop at the id check instead of searching the list
  // again.
  set_last_template_id(kind, mode, 0);
  return Json();
}

std::string ToolThemeTemplates::last_settings(const std::string& kind, const std::string& mode) {
  return to_std(bridge_->getLastSettings(tttc::q(kind), tttc::q(mode)));
}

// A failed listing is flattened to "[]", since this interface has no error channel; the error text
// in the Result is dropped here.
std::string ToolThemeTemplates::list_templates(const std::string& kind, const std::string& mode) {
  const Result<QString> listed = bridge_->listTemplates(tttc::q(kind), tttc::q(mode));
  return listed.ok ? to_std(listed.data) : "[]";
}

std::string ToolThemeTemplates::save_template(const std::string& kind, const std::string& mode,
                                              const std::string& name, const std::string& settings_json) {
  return to_std(bridge_->saveTemplate(tttc::q(kind), tttc::q(mode), tttc::q(name), tttc::q(settings_json)));
}

// The reply is discarded because the interface returns nothing. A database exception still reaches
// the log through the bridge, but a refused argument leaves no trace.
void ToolThemeTemplates::delete_template(long long template_id) {
  (void)bridge_->deleteTemplate(template_id);
}

void ToolThemeTemplates::update_template(long long template_id, const std::string& settings_json) {
  (void)bridge_->updateTemplate(template_id, tttc::q(settings_json));
}

void ToolThemeTemplates::set_last_settings(const std::string& kind, const std::string& mode,
                                           const std::string& settings_json) {
  (void)bridge_->setLastSettings(tttc::q(kind), tttc::q(mode), tttc::q(settings_json));
}

void ToolThemeTemplates::clear_last_settings(const std::string& kind, const std::string& mode) {
  (void)bridge_->clearLastSettings(tttc::q(kind), tttc::q(mode));
}

long long ToolThemeTemplates::last_template_id(const std::string& kind, const std::string& mode) {
  return bridge_->getLastTemplateId(tttc::q(kind), tttc::q(mode));
}

// Zero or a negative id makes the bridge delete the remembered choice; last_template_settings
// relies on this.
void ToolThemeTemplates::set_last_template_id(const std::string& kind, const std::string& mode,
                                              long long template_id) {
  (void)bridge_->setLastTemplateId(tttc::q(kind), tttc::q(mode), template_id);
}

}  // namespace vantrel
