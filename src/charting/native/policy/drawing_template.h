#pragma once
// Decisions the chart makes around drawing templates: the theme mode, the
// store's replies, which template a drawing follows, where a style edit is
// written, the suggested name, applying one and deleting one.
#include <string>
#include <string_view>

#include "core/json.h"

namespace vantrel::charting {

std::string drawing_template_mode(const Json& theme);
// Template entries {id, name, settings} of the store's reply.
Json drawing_templates_from_payload(std::string_view text);
// selections: drawing id to template id.
long long selected_drawing_template_id(const Json& shape, const Json& selections);
Json drawing_template_settings_payload(const Json& shape);
// {action: skip | last_settings | template, template_id, settings}
Json drawing_template_persist_plan(const Json& shape, const Json& selected_template_id,
                                   const Json& template_id = Json());
std::string suggest_drawing_template_name(const Json& title, const Json& templates);
// {action: apply | skip, selected_template_id, style_patch, replace_style}
Json apply_drawing_template_plan(const Json& template_id, const Json& templates,
                                 const Json& default_settings);
long long saved_template_id_from_payload(std::string_view text);
// {clear, shape_id}
Json delete_template_selection_plan(const Json& shape, const Json& selections,
                                    const Json& deleted_template_id);

}  // namespace vantrel::charting
