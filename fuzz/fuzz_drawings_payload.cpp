// Drawings payloads as they come back from the store, an export or another
// instance: the first byte splits the rest into two payloads. Each goes
// through every reader of the application layer, then the split into the
// drawings table's rows and back; what the writers give reads back.
#include "application/drawings/payloads.h"
#include "application/drawings/persistence.h"
#include "fuzz_support.h"

namespace {

void fuzz_drawings_payload_reads_back(const std::string& text) {
  const std::optional<vantrel::Json> parsed = vantrel::parse_json(text);
  vantrel::fuzz::check(parsed && parsed->is_object() && (*parsed)["shapes"].is_array());
}

}  // namespace

VANTREL_FUZZ_TARGET(fuzz_drawings_payload) {
  using namespace vantrel;
  if (size == 0) return 0;
  const std::string_view rest = fuzz::text_of(data + 1, size - 1);
  const std::size_t cut = rest.size() * data[0] / 256;
  const std::string_view a = rest.substr(0, cut), b = rest.substr(cut);
  const Json owner = 1;
  int ids = 0;
  const ShapeIdFactory ids_from = [&](const std::string& kind) { return kind + "-" + std::to_string(++ids); };
  for (const std::string_view text : {a, b}) {
    const Json payload = parse_drawings_payload(text);
    fuzz::check(payload.is_object() && payload["shapes"].is_array());
    (void)payload_version(payload, 2);
    (void)dump_drawings_payload(payload);
    const Json normal = normalize_drawings_payload(text, owner, ids_from);
    for (const Json& shape : normal["shapes"]) fuzz::check(shape.is_object() && !shape_id(shape).empty());
    const std::string stripped = strip_managed_trade_overlays_from_payload(text);
    if (stripped != text) fuzz_drawings_payload_reads_back(stripped);
    const AutoSnapshotTest auto_rr = [](const Json& shape) { return is_auto_rr_shape(shape); };
    (void)runtime_drawings_payload_drops_shapes(payload, "acct-1", auto_rr);
    const std::string filtered = filter_runtime_drawings_payload_for_active_account(text, "acct-1", auto_rr);
    if (filtered != text) fuzz_drawings_payload_reads_back(filtered);
    (void)payload_has_shapes(text);
    const OwnedShapeRows rows = drawing_db_rows_for_owned_shapes("EURUSD", 1, normal["shapes"]);
    (void)shapes_from_owned_db_rows(rows.rows, 1);
    (void)shapes_from_symbol_db_rows(rows.rows, 1);
    for (const DrawingRecord& row : rows.rows)
      (void)shape_from_db_parts(row.drawing_id, row.type, 1, row.points_json, row.props_json);
    for (const Json& shape : payload["shapes"]) {
      (void)shape_tag(shape);
      (void)shape_style(shape);
      (void)normalize_owner_index(record_field(shape, "src"), owner);
      (void)split_shape_for_db(shape);
    }
    (void)build_owned_drawings_json(normal["shapes"], 0);
  }
  // The table's columns hold whatever an older build or another tool wrote.
  (void)shape_from_db_parts("id-1", "trend", 1, a, b);
  fuzz_drawings_payload_reads_back(merge_drawings_states(a, b, 0));
  return 0;
}
