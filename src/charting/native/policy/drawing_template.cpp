/*
 * Turns template data and the user's choice into plain values or small JSON plans, without storing
 * or sending anything itself. Replies arrive as text and are parsed leniently: malformed input
 * yields an empty list or id 0. Throughout, template id 0 means that no template is followed, and
 * negative ids never come out as a selection. The caller carries out the returned action.
 */
#include "charting/native/policy/drawing_template.h"

#include <algorithm>
#include <set>

#include "application/drawings/payloads.h"
#include "core/field_rules.h"
#include "core/value_rules.h"

namespace vantrel::charting {

namespace drawing_template {

// Null counts as 0, while an unreadable value stays empty, a difference
// delete_template_selection_plan relies on.
std::optional<long long> whole(const Json& value) {
  if (value.is_null()) return 0;
  return to_int(value);
}

long long stored_selection(const Json& selections, const std::string& id) {
  return drawing_template::whole(record_field(selections, id)).value_or(0);
}

}  // namespace drawing_template

std::string drawing_template_mode(const Json& theme) {
  return to_lower(trim(to_text(theme))) == "light" ? "light" : "dark";
}

Json drawing_templates_from_payload(std::string_view text) {
  Json out = Json::array();
  // A blank reply is read as an empty list and not handed to the parser. Entries that are not
  // objects are dropped, but the fields of the kept ones are not checked here.
  const std::optional<Json> parsed =
      trim(text).empty() ? std::optional<Json>(Json::array()) : parse_json(text);
  if (!parsed || !parsed->is_array()) return out;
  for (const Json& entry : *parsed) {
    if (entry.is_object()) out.push_back(entry);
  }
  return out;
}

long long selected_drawing_template_id(const Json& shape, const Json& selections) {
  const std::string id = shape_id(shape);
  if (id.empty()) return 0;
  // Missing, unreadable and negative selections all end as 0, no template.
  return std::max(0LL, drawing_template::stored_selection(selections, id));
}

Json drawing_template_settings_payload(const Json& shape) {
  return shape_style(shape);
}

Json drawing_template_persist_plan(const Json& shape, const Json& selected_template_id,
                                   const Json& template_id) {
  if (!shape.is_object()) {
    return Json{{"action", "skip"}, {"template_id", 0}, {"settings", Json::object()}};
  }
  // Only a null template_id falls back to the selection. An explicit 0 is a choice of its own:
  // with template 7 selected, passing 0 plans "last_settings", not an update of template 7.
  const Json& chosen = template_id.is_null() ? selected_template_id : template_id;
  const long long id = std::max(0LL, drawing_template::whole(chosen).value_or(0));
  Json settings = drawing_template_settings_payload(shape);
  if (id == 0)
    return Json{{"action", "last_settings"}, {"template_id", 0}, {"settings", std::move(settings)}};
  return Json{{"action", "template"}, {"template_id", id}, {"settings", std::move(settings)}};
}

std::string suggest_drawing_template_name(const Json& title, const Json& templates) {
  std::string base = title.is_null() ? std::string() : trim(to_text(title));
  if (base.empty()) base = "Drawing";
  std::set<std::string> taken;
  if (templates.is_array()) {
    for (const Json& t : templates) {
      const Json& name = record_field(t, "name");
      // Names are compared trimmed and case-folded, so names differing just in letter case count
      // as taken.
      if (!name.is_null()) taken.insert(case_fold(trim(to_text(name))));
    }
  }
  // Finds the lowest free number. With "Ray Template 1" and "ray template 2" taken, the title
  // "Ray" gives "Ray Template 3". The loop ends because the set of taken names is finite.
  for (long long n = 1;; ++n) {
    std::string candidate = base + " Template " + std::to_string(n);
    if (taken.count(case_fold(candidate)) == 0) return candidate;
  }
}

Json apply_drawing_template_plan(const Json& template_id, const Json& templates,
                                 const Json& default_settings) {
  const long long id = to_int(template_id).value_or(0);
  // Zero, negative or unreadable ids mean going back to the defaults; replace_style makes them
  // take the place of the old style instead of being merged into it.
  if (id <= 0) {
    return Json{{"action", "apply"},
                {"selected_template_id", 0},
                {"style_patch", default_settings.is_object() ? default_settings : Json::object()},
                {"replace_style", true}};
  }
  if (templates.is_array()) {
    for (const Json& t : templates) {
      // An entry with an unreadable id compares as an empty optional, which equals no number, so
      // it is passed over.
      if (!t.is_object() || to_int(record_field(t, "id")) != id) continue;
      const Json& settings = record_field(t, "settings");
      // The first entry with the id decides. If its settings are unusable the plan is "skip", even
      // when a later entry repeats the id.
      if (!settings.is_object()) break;
      return Json{{"action", "apply"},
                  {"selected_template_id", id},
                  {"style_patch", settings},
                  {"replace_style", true}};
    }
  }
  return Json{{"action", "skip"},
              {"selected_template_id", id},
              {"style_patch", Json::object()},
              {"replace_style", true}};
}

long long saved_template_id_from_payload(std::string_view text) {
  const std::optional<Json> parsed =
      trim(text).empty() ? std::optional<Json>(Json::object()) : parse_json(text);
  if (!parsed || !parsed->is_object()) return 0;
  // 0 tells the caller that the reply held no usable id.
  return std::max(0LL, to_int(record_field(*parsed, "id")).value_or(0));
}

Json delete_template_selection_plan(const Json& shape, const Json& selections,
                                    const Json& deleted_template_id) {
  const std::string id = shape_id(shape);
  if (id.empty()) return Json{{"clear", false}, {"shape_id", ""}};
  const auto stored = drawing_template::whole(record_field(selections, id));
  const auto deleted = drawing_template::whole(deleted_template_id);
  // An unreadable id on either side never clears a selection.
  if (!stored || !deleted) return Json{{"clear", false}, {"shape_id", id}};
  // A null selection reads as 0, so without the test for a positive id, deleting id 0 would match
  // a drawing that follows no template. Stored 5 and deleted 5 clear it; stored 5 and deleted 6 do
  // not.
  return Json{{"clear", *deleted > 0 && *stored == *deleted}, {"shape_id", id}};
}

}  // namespace vantrel::charting
