/*
 * Tests the rules that repair, copy, compare and describe drawing shapes held as JSON. Each test
 * runs a table of small payloads through one or two functions and checks the result, often with
 * malformed fields to fix what the fallback is. Some tests compare compact dumps instead of
 * values, which also pins key order and whether a number is written as 1 or 1.0.
 */
#include <gtest/gtest.h>

#include "charting/native/policy/drawing_geometry.h"
#include "core/json.h"

namespace vantrel::charting {
namespace drawing_geometry_test {

Json j(const char* text) {
  return parse_json_or_throw(text);
}

TEST(DrawingGeometry, RayRule) {
  struct Case {
    const char* shape;
    Json timeframe;
    const char* expected;
  };
  // A ray must run forward in time and stay level at p1. With equal times, t2 becomes t1 plus the
  // timeframe: 100 + 300 = 400. A missing t2 reads as 0, so the swap gives 0 and 100. A timeframe
  // of 0, null or text falls back to 60, while -5 is raised to 1, giving 101. The type is matched
  // without regard to case or outer spaces but stored as it came, and a trend keeps its reversed
  // times.
  const Case cases[] = {
      // swapped times keep the first point's price for both points
      {R"({"type":"ray","t1":200,"p1":1.5,"t2":100,"p2":9})", 60,
       R"({"type":"ray","t1":100,"p1":1.5,"t2":200,"p2":1.5})"},
      {R"({"type":"ray","t1":100,"p1":2,"t2":100,"p2":2})", 300,
       R"({"type":"ray","t1":100,"p1":2.0,"t2":400,"p2":2.0})"},
      {R"({"type":"ray","t1":100,"p1":2})", 60, R"({"type":"ray","t1":0,"p1":2.0,"t2":100,"p2":2.0})"},
      {R"({"type":"ray","t1":100,"p1":2,"t2":100})", 0,
       R"({"type":"ray","t1":100,"p1":2.0,"t2":160,"p2":2.0})"},
      {R"({"type":"ray","t1":100,"p1":2,"t2":100})", Json(),
       R"({"type":"ray","t1":100,"p1":2.0,"t2":160,"p2":2.0})"},
      {R"({"type":"ray","t1":100,"p1":2,"t2":100})", "x",
       R"({"type":"ray","t1":100,"p1":2.0,"t2":160,"p2":2.0})"},
      {R"({"type":" RAY ","t1":100,"p1":2,"t2":100})", -5,
       R"({"type":" RAY ","t1":100,"p1":2.0,"t2":101,"p2":2.0})"},
      {R"({"type":"trend","t1":200,"t2":100})", 60, R"({"type":"trend","t1":200,"t2":100})"},
  };
  for (const auto& c : cases) {
    Json shape = j(c.shape);
    enforce_ray_geometry(shape, c.timeframe);
    EXPECT_EQ(shape, j(c.expected)) << c.shape;
  }
  Json not_mapping = Json::array({1, 2});
  // Anything other than a map comes back unchanged, and the timeframe may be left out.
  EXPECT_EQ(enforce_ray_geometry(not_mapping), Json::array({1, 2}));
}

TEST(DrawingGeometry, OwnerRule) {
  struct Case {
    Json value;
    Json panel;
    long long expected;
  };
  // The shape's own value wins if it reads as a number, cut to a whole one (3.9 gives 3).
  // Otherwise the panel is used, and 0 when that cannot be read either.
  const Case cases[] = {
      {Json(), 2, 2}, {"", 2, 2},  {"  ", "3", 3}, {"abc", 4, 4},       {"abc", "x", 0},
      {5, 2, 5},      {"7", 2, 7}, {3.9, 1, 3},    {Json(), Json(), 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalize_shape_src(c.value, c.panel), c.expected) << c.value.dump();
  }
}

TEST(DrawingGeometry, Normalisation) {
  struct Case {
    const char* raw;
    const char* expected;
  };
  // Existing keys keep their place and filled-in ones follow, which is why the expected key order
  // differs from row to row. Empty text becomes "Text", and a style that is not a map becomes {}.
  // A pen with one point gets it twice, but an empty list stays empty. In a path, a point map
  // without a price gets 0.0, while ["x",2] and [5] are dropped. The vline time "101.5" rounds to
  // the even 102. A type without rules of its own keeps its extra fields.
  const Case cases[] = {
      {R"({"type":"text","id":"a","t":10,"p":1})",
       R"({"type":"text","id":"a","t":10,"p":1.0,"src":1,"locked":false,"style":{},"text":"Text"})"},
      {R"({"type":"text","id":"a","text":"","src":"","style":[1]})",
       R"({"type":"text","id":"a","text":"Text","src":1,"style":{},"locked":false,"t":0,"p":0.0})"},
      {R"({"type":"pen","id":"a","points":[[1,2]]})",
       R"({"type":"pen","id":"a","points":[[1.0,2.0],[1.0,2.0]],"src":1,"locked":false,"style":{}})"},
      {R"({"type":"pen","id":"a","points":[]})",
       R"({"type":"pen","id":"a","points":[],"src":1,"locked":false,"style":{}})"},
      {R"({"type":"path","id":"a","points":[{"t":1},["x",2],[3,"4"],[5]]})",
       R"({"type":"path","id":"a","points":[[1.0,0.0],[3.0,4.0]],"src":1,"locked":false,"style":{}})"},
      // nested points: 100.5 rounds to the even 100
      {R"({"type":"trend","id":"a","p1":{"t":100.5,"p":1.5},"p2":{"t":200,"p":2},"zz":1})",
       R"({"type":"trend","id":"a","p1":1.5,"p2":2.0,"zz":1,"src":1,"locked":false,"style":{},"t1":100,"t2":200})"},
      // no type: a horizontal line, and no type is added
      {R"({"id":"a"})", R"({"id":"a","src":1,"locked":false,"style":{},"p":0.0})"},
      {R"({"type":"vline","t":"101.5","locked":1})",
       R"({"type":"vline","t":102,"locked":true,"id":"gen","src":1,"style":{}})"},
      {R"({"type":"ray","id":"r","t1":50,"p1":3,"t2":10,"p2":4})",
       R"({"type":"ray","id":"r","t1":10,"p1":3.0,"t2":50,"p2":3.0,"src":1,"locked":false,"style":{}})"},
      {R"({"type":"hunt","id":"h","x":[1]})",
       R"({"type":"hunt","id":"h","x":[1],"src":1,"locked":false,"style":{}})"},
  };
  for (const auto& c : cases) {
    const Json raw = j(c.raw);
    const Json before = raw;
    // "gen" is used only where the payload has no id, and 1 is the panel that fills a missing or
    // empty src.
    EXPECT_EQ(dump_compact(normalize_shape_payload(raw, "gen", 1)), dump_compact(j(c.expected))) << c.raw;
    // The input must stay untouched, since the function returns a new payload.
    EXPECT_EQ(raw, before);
  }
  // With neither an id in the payload nor a fallback, the id is an empty string, not null.
  EXPECT_EQ(normalize_shape_payload(j(R"({"type":"hline"})"), Json(), 0)["id"], "");
}

TEST(DrawingGeometry, CopyAndClone) {
  Json target = j(R"({"type":"trend","id":"t","src":2,"style":{"a":1},"t1":0,"p1":0,"t2":0,"p2":0})");
  // Only the geometry of the target's type is copied, so the source's style is ignored. Times are
  // cut here, not rounded as in normalisation: 10.9 gives 10. Numeric text such as "1.5" is
  // accepted.
  copy_shape_geometry_fields(target, j(R"({"t1":10.9,"p1":"1.5","t2":20,"p2":2,"style":{}})"));
  EXPECT_EQ(dump_compact(target),
            R"({"type":"trend","id":"t","src":2,"style":{"a":1},"t1":10,"p1":1.5,"t2":20,"p2":2.0})");
  Json text = j(R"({"type":"text","text":"keep"})");
  // The words of a text drawing are not geometry, so "keep" survives.
  copy_shape_geometry_fields(text, j(R"({"t":5,"p":6,"text":"other"})"));
  EXPECT_EQ(dump_compact(text), R"({"type":"text","text":"keep","t":5,"p":6.0})");

  const Json pen = j(
      R"({"type":"pen","id":"a","src":0,"locked":true,"style":{"penColor":"#fff"},"points":[[1,2],[3.5,4]]})");
  // Offsets apply to each point, and pen times keep their fraction: 3.5 + 10 = 13.5. The clone
  // takes the new id and panel but keeps the lock and style.
  const Json clone = clone_shape_with_offsets(pen, "b", "3", 10, 0.5);
  EXPECT_EQ(
      dump_compact(clone),
      R"({"type":"pen","id":"b","src":3,"locked":true,"style":{"penColor":"#fff"},"points":[[11.0,2.5],[13.5,4.5]]})");
  // A panel that is not a number is stored as given. The null time offset does no harm, as this
  // line has only a price: 1 + 2 = 3.
  const Json hline = clone_shape_with_offsets(j(R"({"type":"hline","p":1})"), "c", "x", Json(), 2);
  EXPECT_EQ(dump_compact(hline), R"({"type":"hline","p":3.0,"id":"c","src":"x"})");
  const Json box =
      clone_shape_with_offsets(j(R"({"type":"box","t1":1,"p1":1,"t2":2,"p2":2})"), "d", 0, "60", -1);
  EXPECT_EQ(dump_compact(box), R"({"type":"box","t1":61,"p1":0.0,"t2":62,"p2":1.0,"id":"d","src":0})");
}

TEST(DrawingGeometry, Signatures) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  // Equal signatures mean the same geometry, not the same drawing. A ray's second point is ignored
  // because its t2 and p2 follow from the ray rule. Prices that differ in the eleventh decimal
  // match, those that differ in the tenth do not. Times count in whole units, so 1.2 and 1.9 both
  // read as 1. The words of a text are left out, and an unknown type is compared by its
  // lower-cased name alone.
  const Case cases[] = {
      {R"({"type":"ray","t1":1,"p1":1,"t2":5,"p2":1})", R"({"type":"ray","t1":1,"p1":1,"t2":9,"p2":1})",
       true},
      {R"({"type":"ray","t1":1,"p1":1,"t2":5,"p2":1})", R"({"type":"ray","t1":1,"p1":1,"t2":5,"p2":3})",
       true},
      {R"({"type":"hline","p":1.00000000001})", R"({"type":"hline","p":1.00000000002})", true},
      {R"({"type":"hline","p":1.0000000001})", R"({"type":"hline","p":1.0000000003})", false},
      {R"({"type":"text","t":1,"p":1,"text":"a"})", R"({"type":"text","t":1,"p":1,"text":"b"})", true},
      {R"({"type":"trend","t1":1,"p1":1,"t2":5,"p2":1})", R"({"type":"trend","t1":1,"p1":1,"t2":6,"p2":1})",
       false},
      {R"({"type":"vline","t":1.2})", R"({"type":"vline","t":1.9})", true},
      {R"({"type":"pen","points":[[1,2]]})", R"({"type":"pen","points":[[1,2.00000000001]]})", true},
      {R"({"type":"pen","points":[[1,2]]})", R"({"type":"path","points":[[1,2]]})", false},
      {R"({"type":"zzz","a":1})", R"({"type":"ZZZ","a":2})", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shape_geometry_signature(j(c.a)) == shape_geometry_signature(j(c.b)), c.equal) << c.a;
  }
  EXPECT_EQ(shape_geometry_signature(Json(3)), Json::array());
}

TEST(DrawingGeometry, StyleReads) {
  // The patch targets fillOpacity for filled shapes and opacity for others. A fill may go down to
  // 0, but a stroke stops at 0.05 so that it remains visible.
  EXPECT_EQ(drawing_opacity_style_patch(j(R"({"type":"box"})"), 0), j(R"({"fillOpacity":0.0})"));
  EXPECT_EQ(drawing_opacity_style_patch(j(R"({"type":"trend"})"), 0), j(R"({"opacity":0.05})"));
  EXPECT_EQ(drawing_opacity_style_patch(j(R"({"type":"trend"})"), Json()), j(R"({"opacity":1.0})"));
  EXPECT_EQ(drawing_opacity_style_patch(j(R"({"type":"circle"})"), 1.7), j(R"({"fillOpacity":1.0})"));
  // The fill reads fillOpacity first, then opacity, then falls back to 0.18; a value of 3 is
  // clamped to 1.
  EXPECT_DOUBLE_EQ(style_fill_opacity(Json::object()), 0.18);
  EXPECT_DOUBLE_EQ(style_fill_opacity(j(R"({"opacity":0.5})")), 0.5);
  EXPECT_DOUBLE_EQ(style_fill_opacity(j(R"({"fillOpacity":3,"opacity":0.5})")), 1.0);
  EXPECT_DOUBLE_EQ(style_opacity(j(R"({"opacity":0})")), 0.05);
  EXPECT_DOUBLE_EQ(style_opacity(j(R"({"opacity":"x"})")), 1.0);
  EXPECT_DOUBLE_EQ(style_opacity(Json(1)), 1.0);
  // A box is drawn at full opacity whatever its style's opacity says. The optional second argument
  // overrides the shape's own type.
  EXPECT_DOUBLE_EQ(shape_render_opacity(j(R"({"type":"box","style":{"opacity":0.2}})")), 1.0);
  EXPECT_DOUBLE_EQ(shape_render_opacity(j(R"({"type":"trend","style":{"opacity":0.2}})")), 0.2);
  EXPECT_DOUBLE_EQ(shape_render_opacity(j(R"({"type":"trend","style":{"opacity":0.2}})"), "box"), 1.0);

  struct Label {
    const char* style;
    std::optional<std::string> text;
  };
  // Both parts are trimmed and joined with two spaces. A blank part is dropped along with the gap,
  // and no text at all gives nullopt instead of an empty string.
  const Label labels[] = {
      {R"({"text":" A ","profitBadgeText":"B"})", "A  B"},
      {R"({"profitBadgeText":"B"})", "B"},
      {R"({"text":"A","profitBadgeText":"  "})", "A"},
      {R"({"text":" "})", std::nullopt},
  };
  for (const auto& c : labels) {
    EXPECT_EQ(shape_label_text(Json{{"style", j(c.style)}}), c.text) << c.style;
  }

  struct Anchor {
    const char* style;
    double x;
    double y;
  };
  // Unknown alignment words act like right and bottom, while missing ones give the pair 0, 1.
  const Anchor anchors[] = {
      {R"({"textAlign":"center","textVAlign":"middle"})", 0.5, 0.5},
      {R"({"textAlign":"right","textVAlign":"bottom"})", 1.0, 0.0},
      {R"({"textAlign":"odd","textVAlign":"odd"})", 1.0, 0.0},
      {R"({})", 0.0, 1.0},
  };
  for (const auto& c : anchors) {
    EXPECT_EQ(text_anchor_for_style(j(c.style)), std::make_pair(c.x, c.y)) << c.style;
  }
}

TEST(DrawingGeometry, QuickCapabilities) {
  struct Case {
    const char* kind;
    const char* caps;
  };
  const Case cases[] = {
      {"hline", R"(["strokeColor","",true,true,true,"opacity",false,false])"},
      {"rr", R"(["","",false,false,true,"opacity",false,false])"},
      {"box", R"(["strokeColor","fillColor",true,true,true,"fillOpacity",true,true])"},
      {"circle", R"(["strokeColor","fillColor",true,true,true,"fillOpacity",false,true])"},
      {"text", R"(["textColor","",false,false,true,"opacity",false,false])"},
      {"pen", R"(["penColor","",true,false,true,"opacity",false,false])"},
      {"marker", R"(["markerColor","",true,false,true,"opacity",false,false])"},
      {"path", R"(["strokeColor","",true,true,true,"opacity",false,false])"},
      {"unknown", R"(["strokeColor","",false,false,false,"opacity",false,false])"},
  };
  for (const auto& c : cases) {
    const Json caps = shape_quick_capabilities(Json{{"type", c.kind}}, true);
    // Flattens the map into the column order of the table: colour key, second colour key, line
    // width, dash, opacity, opacity key, side extension, border visibility.
    const Json row =
        Json::array({caps["color_key"], caps["secondary_color_key"], caps["line_width"], caps["dash"],
                     caps["opacity"], caps["opacity_key"], caps["extend_side"], caps["border_visibility"]});
    EXPECT_EQ(row, j(c.caps)) << c.kind;
    // These two are on for every kind in the table, even the unknown one.
    EXPECT_EQ(caps["properties"], true);
    EXPECT_EQ(caps["template"], true);
  }
  EXPECT_EQ(drawing_panel_offset_family_key(j(R"({"type":"Marker"})")), "marker_pen");
  EXPECT_EQ(drawing_panel_offset_family_key(j(R"({"type":"box"})")), "");
  // The entry 1 is not a map and is skipped. In the next check, shapes is a map instead of a list,
  // so nothing in it counts.
  EXPECT_TRUE(marker_pen_shapes_present(j(R"({"shapes":[1,{"type":"pen"}]})")));
  EXPECT_FALSE(marker_pen_shapes_present(j(R"({"shapes":{"type":"pen"}})")));
}

}  // namespace drawing_geometry_test
}  // namespace vantrel::charting
