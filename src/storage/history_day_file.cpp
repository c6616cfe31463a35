/*
 * Turns one day of bars into the bytes of a day file and back. Writing builds the JSON text by
 * hand, compresses it and puts a 16-byte header in front; reading checks the header, inflates
 * within a bound and parses. Parsing goes from the strictest reader to the most tolerant: an exact
 * match of the written layout, then a streaming reader, then a full JSON document. A reader that
 * gives up leaves the whole text to the next, so the rows it had collected must be thrown away.
 * The order of the seven row values ties the encoder to the readers of array rows.
 */
#include "storage/history_day_file.h"

#include <zlib.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/failure_count.h"
#include "core/field_rules.h"
#include "core/json.h"
#include "core/json_limits.h"
#include "core/value_rules.h"
#include "domain/bar_json.h"

namespace vantrel::day_file {
namespace history_day_file_cpp {

void append_int(std::string& out, qint64 value) {
  // The longest qint64 takes 20 characters with its sign, so to_chars cannot run out of room and
  // its error code needs no test.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, r.ptr);
}

void append_double(std::string& out, double value) {
  // JSON has no text for NaN or infinity, so both are written as null.
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  char buf[40];
  // to_chars without a precision gives the shortest text that reads back as the same double: 2000
  // becomes "2000" and then "2000.0", while 100000 becomes "1e+05" and stays so.
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, r.ptr);
  // Whole prices still read as decimals.
  if (std::memchr(buf, '.', r.ptr - buf) == nullptr && std::memchr(buf, 'e', r.ptr - buf) == nullptr)
    out += ".0";
}

void append_string(std::string& out, const std::string& text) {
  // The replace handler swaps invalid UTF-8 for the replacement character; the default handler
  // would throw in the middle of an encode.
  out += Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
}

void put_u32(char* p, quint32 v) {
  // Shifts fix the byte order whatever the machine's own is: 0x01020304 is stored as 04 03 02 01.
  p[0] = static_cast<char>(v & 0xff);
  p[1] = static_cast<char>((v >> 8) & 0xff);
  p[2] = static_cast<char>((v >> 16) & 0xff);
  p[3] = static_cast<char>((v >> 24) & 0xff);
}

quint32 get_u32(const char* p) {
  // Read as unsigned bytes, since a plain char of 0x80 or more may be negative and would spread
  // its sign over the higher bytes.
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return static_cast<quint32>(u[0]) | (static_cast<quint32>(u[1]) << 8) | (static_cast<quint32>(u[2]) << 16) |
         (static_cast<quint32>(u[3]) << 24);
}

// A whole number of a finite double that qint64 holds; nothing otherwise.
std::optional<qint64> whole_of(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  const double t = std::trunc(value);
  // The bound is 2^63. That value itself does not fit while -2^63 does, hence >= on one side and <
  // on the other; a cast out of range would be undefined.
  if (t >= 9.2233720368547758e18 || t < -9.2233720368547758e18) return std::nullopt;
  return static_cast<qint64>(t);
}

// A row time read as UTC seconds: micro- and milliseconds scaled down,
// anything not above 0 or beyond the range gives 0.
qint64 utc_seconds(double value) {
  if (!std::isfinite(value) || value <= 0) return 0;
  // The larger unit must be tested first: 1700000000000000 is divided by 1e6 and 1700000000000 by
  // 1e3, and both give 1700000000.
  if (value >= 1e15) return whole_of(std::floor(value / 1e6)).value_or(0);
  if (value >= 1e12) return whole_of(std::floor(value / 1e3)).value_or(0);
  return whole_of(value).value_or(0);
}

// The same thresholds as the overload for doubles, and they must stay the same: the cell readers
// bring integers here, while utc_seconds_of sends unsigned ones through the other.
qint64 utc_seconds(qint64 value) {
  if (value <= 0) return 0;
  if (value >= 1'000'000'000'000'000) return value / 1'000'000;
  if (value >= 1'000'000'000'000) return value / 1000;
  return value;
}

qint64 utc_seconds_of(const Json& value) {
  // Unsigned first: the library counts it as an integer too.
  if (value.is_number_unsigned()) return utc_seconds(static_cast<double>(value.get<unsigned long long>()));
  if (value.is_number_integer()) return utc_seconds(static_cast<qint64>(value.get<qint64>()));
  if (value.is_number_float()) return utc_seconds(value.get<double>());
  if (value.is_string()) {
    const std::string t = trim(value.get_ref<const std::string&>());
    if (t.empty()) return 0;
    bool digits = true;
    for (char c : t) digits = digits && c >= '0' && c <= '9';
    // A text of digits alone is a number and is scaled like one; it never reaches the ISO parser,
    // even when whole_number finds no value in it.
    if (digits) {
      if (auto n = whole_number(Json(t))) return utc_seconds(*n);
      return 0;
    }
    if (auto iso = parse_iso_epoch_seconds(t)) return *iso > 0 ? *iso : 0;
  }
  return 0;
}

// One row value as the fast reader keeps it.
struct Cell {
  // kind tells which of i and d holds the value. For null and none the accessors below give 0, so
  // a caller that must tell a null from a zero has to look at kind.
  enum Kind : unsigned char { none, null, integer, real } kind = none;
  qint64 i = 0;
  double d = 0.0;
  // A real with a fraction is cut toward zero, 5.7 to 5, and one beyond qint64 gives 0.
  qint64 as_int() const { return kind == integer ? i : kind == real ? whole_of(d).value_or(0) : 0; }
  double as_double() const { return kind == integer ? static_cast<double>(i) : kind == real ? d : 0.0; }
  qint64 as_utc() const { return kind == integer ? utc_seconds(i) : kind == real ? utc_seconds(d) : 0; }
};

// Needs seven filled cells. The bar's time comes from the UTC column and falls back to the broker
// column when that gives no positive time; the two raw columns are kept unscaled beside it.
// bar_of_row must build the same bar from the same row, or the result would depend on which reader
// ran.
Bar bar_of_cells(const Cell* c) {
  Bar bar;
  bar.time = c[1].as_utc();
  if (bar.time <= 0) bar.time = c[0].as_utc();
  bar.broker_open_ts = c[0].as_int();
  bar.open_time_utc = c[1].as_int();
  bar.open = c[2].as_double();
  bar.high = c[3].as_double();
  bar.low = c[4].as_double();
  bar.close = c[5].as_double();
  // A null volume leaves the field unset, which encode_payload writes as null again, so "no
  // volume" stays apart from a volume of 0.
  if (c[6].kind == Cell::integer || c[6].kind == Cell::real) bar.volume = c[6].as_double();
  bar.confirmed = true;
  bar.source = READ_SOURCE;
  return bar;
}

// Reads the form this program writes without building a document. Anything
// else (object rows, text values, the older "bars" member) stops it, and the
// document reader takes over.
class FastReader {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  explicit FastReader(DayPayload& out) : out_(out) {}

  // Tells a stop on another form from a syntax error: both end the parse with false, but only the
  // first sets this flag.
  bool handed_over() const { return handed_over_; }
  bool complete() const { return saw_object_ && saw_rows_; }

  bool null() { return cell(Cell{Cell::null}); }
  bool boolean(bool) { return in_row() ? hand_over() : other(); }
  bool number_integer(number_integer_t v) {
    if (at_top_key("rules_version")) out_.rules_version = v;
    if (at_top_key("server_day_start")) out_.server_day_start = v;
    if (at_top_key("server_day_end")) out_.server_day_end = v;
    return cell(Cell{Cell::integer, static_cast<qint64>(v), 0.0});
  }
  // The parser reports integers without a minus sign here, so ordinary times and versions arrive
  // as unsigned and are passed on to number_integer. Above the qint64 maximum the cast would turn
  // negative, so such a value in a row goes to the document reader.
  bool number_unsigned(number_unsigned_t v) {
    if (v > static_cast<number_unsigned_t>(std::numeric_limits<qint64>::max()))
      return in_row() ? hand_over() : other();
    return number_integer(static_cast<number_integer_t>(v));
  }
  bool number_float(number_float_t v, const string_t&) {
    if (at_top_key("rules_version") && std::isfinite(v)) out_.rules_version = static_cast<qint64>(v);
    return cell(Cell{Cell::real, 0, v});
  }
  bool string(string_t& s) {
    if (in_row()) return hand_over();
    // Only strings directly in the top object count; a "symbol" nested deeper is ignored.
    if (depth_ == 1) {
      if (key_ == "symbol")
        out_.symbol = s;
      else if (key_ == "timeframe")
        out_.timeframe = s;
      else if (key_ == "server_date")
        out_.server_date = s;
    }
    return true;
  }
  bool binary(binary_t&) { return hand_over(); }
  bool start_object(std::size_t) {
    // An object inside "a" is a row in object form, which only the document reader understands.
    if (depth_ == 0)
      saw_object_ = true;
    else if (depth_ >= 2 && in_a_)
      return hand_over();
    ++depth_;
    return true;
  }
  bool key(string_t& k) {
    if (depth_ == 1) {
      // Remembered at the top level alone, so names inside a nested object cannot replace the
      // member being read.
      key_ = k;
      if (key_ == "bars") bars_member_ = true;
    }
    return true;
  }
  bool end_object() {
    --depth_;
    // Rows come from "bars" only when "a" is not an array.
    if (depth_ == 0 && !saw_rows_ && bars_member_) return hand_over();
    return true;
  }
  bool start_array(std::size_t) {
    if (depth_ == 0) return hand_over();
    if (depth_ == 1 && key_ == "a") {
      in_a_ = true;
      saw_rows_ = true;
    } else if (depth_ == 2 && in_a_) {
      // A new row starts; the cells of the one before are overwritten as values arrive.
      n_ = 0;
    } else if (depth_ >= 3 && in_a_) {
      return hand_over();
    }
    ++depth_;
    return true;
  }
  bool end_array() {
    --depth_;
    if (depth_ == 2 && in_a_) {
      // The depth was lowered first, so 2 means a row has just closed. A row of fewer than seven
      // values is dropped without stopping the parse, and a longer one counts by its first seven;
      // bar_of_row does both too.
      if (n_ >= 7) out_.bars.push_back(bar_of_cells(cells_));
    } else if (depth_ == 1 && in_a_) {
      in_a_ = false;
    }
    return true;
  }
  // Stops the parse with handed_over_ still false, which decode_payload_text takes as "not JSON".
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  bool in_row() const { return in_a_ && depth_ == 3; }
  bool at_top_key(const char* k) const { return depth_ == 1 && key_ == k; }
  bool cell(Cell c) {
    if (in_row()) {
      // Values past the seventh are counted but not stored, which keeps the write inside cells_.
      if (n_ < 7) cells_[n_] = c;
      ++n_;
    }
    return true;
  }
  bool other() { return true; }
  bool hand_over() {
    // False makes the parser stop at once; whatever out_ holds by then is incomplete.
    handed_over_ = true;
    return false;
  }

  DayPayload& out_;
  // Open containers: 1 inside the top object, 2 inside the "a" array, 3 inside one of its rows.
  // in_row and the array handlers rest on these numbers.
  int depth_ = 0;
  std::string key_;
  bool in_a_ = false;
  bool saw_rows_ = false;
  bool saw_object_ = false;
  // Set by the name alone, whatever the value of "bars" is; end_object uses it to decide whether
  // the document reader must look.
  bool bars_member_ = false;
  bool handed_over_ = false;
  Cell cells_[7];
  int n_ = 0;
};

// Nothing for a row that is neither an object nor an array of at least seven; the caller skips it
// and keeps the rest of the day. Prices that to_finite cannot read become 0.
std::optional<Bar> bar_of_row(const Json& item) {
  if (item.is_object()) return bar_from_json(item);
  if (!item.is_array() || item.size() < 7) return std::nullopt;
  Bar bar;
  bar.time = utc_seconds_of(item[1]);
  if (bar.time <= 0) bar.time = utc_seconds_of(item[0]);
  bar.broker_open_ts = whole_number(item[0]).value_or(0);
  bar.open_time_utc = whole_number(item[1]).value_or(0);
  bar.open = to_finite(item[2]).value_or(0.0);
  bar.high = to_finite(item[3]).value_or(0.0);
  bar.low = to_finite(item[4]).value_or(0.0);
  bar.close = to_finite(item[5]).value_or(0.0);
  if (!item[6].is_null()) bar.volume = to_finite(item[6]);
  bar.confirmed = true;
  bar.source = READ_SOURCE;
  return bar;
}

std::string text_member(const Json& obj, const char* key) {
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::optional<DayPayload> decode_document(std::string_view json) {
  auto doc = parse_json(json);
  // An empty object is refused, while an object with members but no rows gives a payload without
  // bars.
  if (!doc || !doc->is_object() || doc->empty()) return std::nullopt;
  DayPayload p;
  p.symbol = text_member(*doc, "symbol");
  p.timeframe = text_member(*doc, "timeframe");
  p.server_date = text_member(*doc, "server_date");
  if (auto it = doc->find("server_day_start"); it != doc->end())
    p.server_day_start = whole_number(*it).value_or(0);
  if (auto it = doc->find("server_day_end"); it != doc->end())
    p.server_day_end = whole_number(*it).value_or(0);
  if (auto it = doc->find("rules_version"); it != doc->end()) p.rules_version = whole_number(*it).value_or(0);
  // "a" wins when it is an array; otherwise "bars" is tried, and with neither the day has no rows.
  const Json* rows = nullptr;
  if (auto it = doc->find("a"); it != doc->end() && it->is_array())
    rows = &*it;
  else if (auto b = doc->find("bars"); b != doc->end() && b->is_array())
    rows = &*b;
  if (rows) {
    p.bars.reserve(rows->size());
    for (const Json& item : *rows) {
      if (auto bar = bar_of_row(item)) p.bars.push_back(std::move(*bar));
    }
  }
  return p;
}

// One number of the form this program writes, or null, read in one pass.
// Anything the JSON grammar allows but this does not (exponents without
// digits before them, integers beyond 64 bits, infinities) answers false,
// and the caller hands the text to the readers above.
//
// A decimal of at most 15 digits and a small exponent, as prices are
// written, is converted with one exact division or multiplication: both
// operands are exact doubles, so its one rounding gives what a full
// conversion gives. Longer ones go to from_chars.
bool read_cell(const char*& p, const char* end, Cell& cell) {
  // 1e22 is the largest power of ten a double holds exactly, so the table ends there.
  static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  if (end - p >= 4 && std::memcmp(p, "null", 4) == 0) {
    p += 4;
    cell = Cell{Cell::null};
    return true;
  }
  const char* start = p;
  const char* q = p;
  const bool negative = q < end && *q == '-';
  if (negative) ++q;
  // Every digit goes into the mantissa; it is used only while there are
  // few enough of them to hold it exactly.
  std::uint64_t mantissa = 0;
  const char* whole = q;
  // The subtraction is unsigned, so characters below '0' wrap to huge values and one comparison
  // with 9 rejects both sides.
  for (unsigned d; q < end && (d = unsigned(*q) - '0') <= 9; ++q) mantissa = mantissa * 10 + d;
  const auto whole_digits = q - whole;
  // JSON allows no empty integer part and no leading zero.
  if (whole_digits == 0 || (*whole == '0' && whole_digits > 1)) return false;
  bool real = false;
  std::ptrdiff_t scale = 0;
  if (q < end && *q == '.') {
    real = true;
    const char* fraction = ++q;
    // The fraction goes on in the same mantissa: "1.0875" gives 10875 with scale 4, later divided
    // by 1e4.
    for (unsigned d; q < end && (d = unsigned(*q) - '0') <= 9; ++q) mantissa = mantissa * 10 + d;
    scale = q - fraction;
    if (scale == 0) return false;
  }
  const auto digits = whole_digits + scale;
  int exponent = 0;
  bool long_exponent = false;
  if (q < end && (*q == 'e' || *q == 'E')) {
    real = true;
    ++q;
    const bool down = q < end && *q == '-';
    if (q < end && (*q == '+' || *q == '-')) ++q;
    const char* from = q;
    for (; q < end && *q >= '0' && *q <= '9'; ++q) {
      // Growth stops once the value reaches 10000, so a long run of digits cannot overflow the
      // int; long_exponent then sends the text to from_chars.
      if (exponent < 10000) exponent = exponent * 10 + (*q - '0');
      long_exponent = long_exponent || exponent >= 10000;
    }
    if (q == from) return false;
    if (down) exponent = -exponent;
  }
  if (!real) {
    // 18 digits stay below 2^63, so no range check is needed. From 19 on the value may not fit,
    // and from_chars reports that.
    if (digits <= 18) {
      const auto value = static_cast<qint64>(mantissa);
      cell = Cell{Cell::integer, negative ? -value : value, 0.0};
    } else {
      qint64 i = 0;
      const auto r = std::from_chars(start, q, i);
      if (r.ec != std::errc() || r.ptr != q) return false;
      cell = Cell{Cell::integer, i, 0.0};
    }
    // p moves only on success; after false it still points at the start of the value.
    p = q;
    return true;
  }
  // "1.25e3" has mantissa 125, scale 2 and exponent 3, so power is 1 and the result 125 * 10 =
  // 1250.
  const std::ptrdiff_t power = exponent - scale;
  double d = 0.0;
  if (digits <= 15 && !long_exponent && power >= -22 && power <= 22) {
    const double m = static_cast<double>(mantissa);
    d = power < 0 ? m / kPowers[-power] : m * kPowers[power];
    if (negative) d = -d;
  } else {
    // Parsed again from the sign on, because the mantissa may have wrapped with this many digits.
    // A result out of range answers false.
    const auto r = std::from_chars(start, q, d);
    if (r.ec != std::errc() || r.ptr != q || !std::isfinite(d)) return false;
  }
  cell = Cell{Cell::real, 0, d};
  p = q;
  return true;
}

// The body as this program writes it: the "a" rows first, each of seven
// numbers or nulls, no white space. The rows go straight into bars; the
// members after them are read by the streaming reader. False leaves the
// payload to the readers above.
bool decode_written_form(std::string_view json, DayPayload& payload) {
  constexpr std::string_view head = "{\"a\":[";
  if (!json.starts_with(head)) return false;
  const char* p = json.data() + head.size();
  const char* end = json.data() + json.size();
  Cell cells[7];
  if (p < end && *p != ']') {
    while (true) {
      if (p >= end || *p++ != '[') return false;
      for (int i = 0; i < 7; ++i) {
        if (i > 0 && (p >= end || *p++ != ',')) return false;
        if (!read_cell(p, end, cells[i])) return false;
      }
      if (p >= end || *p++ != ']') return false;
      payload.bars.push_back(bar_of_cells(cells));
      // After a comma the loop insists on another '[', so a trailing comma before ']' is refused.
      if (p < end && *p == ',') {
        ++p;
        continue;
      }
      break;
    }
  }
  if (p >= end || *p++ != ']') return false;
  // Rows with no members after them are a whole body only if the brace is the last byte.
  if (p < end && *p == '}') return p + 1 == end;
  // A member name must follow, or the rest would read as an object the whole does not make.
  if (end - p < 2 || p[0] != ',' || p[1] != '"') return false;
  // The remaining members, read as an object of their own.
  std::string rest;
  rest.reserve(static_cast<std::size_t>(end - p) + 1);
  rest += '{';
  rest.append(p + 1, end);
  // The text left after the rows, such as ],"symbol":"X"}, has lost its bracket and becomes
  // {"symbol":"X"}. This reader has not seen the rows, so a "bars" member here makes it hand over
  // and the general path decides.
  FastReader reader(payload);
  return sax_parse_json(rest, reader) && !reader.handed_over();
}

std::optional<DayPayload> decode_payload_text(std::string_view json, bool written_form_first) {
  DayPayload payload;
  // A row takes about 60 bytes of text; growing the list would copy it.
  payload.bars.reserve(json.size() / 48 + 1);
  if (written_form_first) {
    if (decode_written_form(json, payload)) return payload;
    // The failed attempt may have added rows already; kept, they would appear twice once the
    // streaming reader adds its own.
    payload = DayPayload{};
    payload.bars.reserve(json.size() / 48 + 1);
  }
  FastReader reader(payload);
  const bool parsed = sax_parse_json(json, reader);
  if (parsed && !reader.handed_over()) {
    if (reader.complete()) return payload;
    // An object without rows, or no object at all.
    return decode_document(json);
  }
  if (!reader.handed_over()) return std::nullopt;  // not JSON
  return decode_document(json);
}

}  // namespace history_day_file_cpp

// The member order is kept by hand, with "a" first and no white space, because decode_written_form
// matches exactly that. Another layout would still be read, but by the slower readers.
std::string encode_payload(const DayPayload& payload) {
  using namespace history_day_file_cpp;
  std::string out;
  out.reserve(payload.bars.size() * 72 + 256);
  out += "{\"a\":[";
  bool first = true;
  for (const Bar& bar : payload.bars) {
    if (!first) out += ',';
    first = false;
    out += '[';
    // A bar without a positive broker or UTC time gets its main time in that column, so a row does
    // not lose its time.
    append_int(out, bar.broker_open_ts > 0 ? bar.broker_open_ts : bar.time);
    out += ',';
    append_int(out, bar.open_time_utc > 0 ? bar.open_time_utc : bar.time);
    out += ',';
    append_double(out, bar.open);
    out += ',';
    append_double(out, bar.high);
    out += ',';
    append_double(out, bar.low);
    out += ',';
    append_double(out, bar.close);
    out += ',';
    if (bar.volume)
      append_double(out, *bar.volume);
    else
      out += "null";
    out += ']';
  }
  out += "],\"bar_fields\":[\"b\",\"u\",\"o\",\"h\",\"l\",\"c\",\"v\"],\"bar_format\":";
  append_int(out, BAR_ARRAY_FORMAT);
  out += ",\"format_version\":";
  append_int(out, FORMAT_VERSION);
  out += ",\"rules_version\":";
  append_int(out, payload.rules_version);
  out += ",\"server_date\":";
  append_string(out, payload.server_date);
  out += ",\"server_day_end\":";
  append_int(out, payload.server_day_end);
  out += ",\"server_day_start\":";
  append_int(out, payload.server_day_start);
  out += ",\"symbol\":";
  append_string(out, payload.symbol);
  out += ",\"timeframe\":";
  append_string(out, payload.timeframe);
  out += '}';
  return out;
}

QByteArray encode_file(const DayPayload& payload) {
  using namespace history_day_file_cpp;
  const std::string body = encode_payload(payload);
  // bound goes in as the room available and comes back from compress2 as the size used, which then
  // goes into the header and sets the final file size.
  uLongf bound = compressBound(static_cast<uLong>(body.size()));
  QByteArray file(HEADER_SIZE + static_cast<qsizetype>(bound), Qt::Uninitialized);
  auto* dest = reinterpret_cast<Bytef*>(file.data() + HEADER_SIZE);
  if (compress2(dest, &bound, reinterpret_cast<const Bytef*>(body.data()), static_cast<uLong>(body.size()),
                1) != Z_OK)
    return {};
  // Bytes 0 to 7 hold the magic, 8 to 11 the version and 12 to 15 the body length; inflate_body
  // reads the same places.
  std::memcpy(file.data(), MAGIC, MAGIC_SIZE);
  put_u32(file.data() + 8, FORMAT_VERSION);
  put_u32(file.data() + 12, static_cast<quint32>(bound));
  file.resize(HEADER_SIZE + static_cast<qsizetype>(bound));
  return file;
}

std::optional<std::string> inflate_body(const QByteArray& file, std::size_t max_bytes, bool verified) {
  using namespace history_day_file_cpp;
  // The size test comes first, so the reads of the fixed header fields below stay inside the
  // array.
  if (file.size() < HEADER_SIZE || std::memcmp(file.constData(), MAGIC, MAGIC_SIZE) != 0) return std::nullopt;
  if (get_u32(file.constData() + 8) != FORMAT_VERSION) return std::nullopt;
  quint32 length = get_u32(file.constData() + 12);
  // Only a body shorter than its stated length is refused; bytes after it are ignored.
  if (static_cast<quint64>(file.size() - HEADER_SIZE) < length) return std::nullopt;
  const auto* body = reinterpret_cast<const unsigned char*>(file.constData() + HEADER_SIZE);

  z_stream zs{};
  // A verified body is inflated raw past its two-byte zlib header: its
  // trailing checksum could only repeat what the digest proved.
  if (verified) {
    // The checks inflateInit would make on the header: method 8 is deflate, the two bytes as one
    // number divide by 31 (0x7801 is 30721 = 31 * 991), and a preset dictionary is not accepted.
    if (length < 2 || (body[0] & 0x0f) != 8 || (body[0] << 8 | body[1]) % 31 != 0 || (body[1] & 0x20) != 0)
      return std::nullopt;
    body += 2;
    length -= 2;
    // Negative window bits mean a raw deflate stream, so inflate ends at the last block and leaves
    // the checksum bytes unread.
    if (inflateInit2(&zs, -15) != Z_OK) return std::nullopt;
  } else if (inflateInit(&zs) != Z_OK) {
    return std::nullopt;
  }
  std::string out;
  // Starts at four times the packed size, at least 4096 and never above the limit: a body of 10000
  // bytes gets 40000, max_bytes permitting.
  out.resize(std::min(max_bytes, std::max<std::size_t>(4096, static_cast<std::size_t>(length) * 4)));
  zs.next_in = const_cast<Bytef*>(body);
  zs.avail_in = length;
  int rc = Z_OK;
  while (true) {
    // Set anew in each round, because the resize below may have moved the buffer; total_out marks
    // where the output goes on.
    zs.next_out = reinterpret_cast<Bytef*>(out.data() + zs.total_out);
    zs.avail_out = static_cast<uInt>(out.size() - zs.total_out);
    rc = inflate(&zs, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) break;
    if (rc != Z_OK && rc != Z_BUF_ERROR) break;
    if (zs.avail_out != 0) break;  // input ran out before the stream ended
    // A body that inflates beyond what a day holds is not a day of bars.
    if (out.size() >= max_bytes) {
      rc = Z_BUF_ERROR;
      break;
    }
    out.resize(std::min(out.size() * 2, max_bytes));
  }
  const std::size_t produced = zs.total_out;
  inflateEnd(&zs);
  if (rc != Z_STREAM_END) return std::nullopt;
  out.resize(produced);
  return out;
}

namespace history_day_file_cpp {

std::optional<DayPayload> decode_bounded(std::string_view json, std::size_t max_rows,
                                         bool written_form_first) {
  // Refused before any parsing. With the default of 2896 rows the limit is 2896 * 512 + 65536 =
  // 1548288 bytes.
  if (json.size() > max_body_bytes(max_rows)) return std::nullopt;
  try {
    auto payload = decode_payload_text(json, written_form_first);
    // Too many rows refuse the whole day rather than cut it short.
    if (payload && payload->bars.size() > max_rows) return std::nullopt;
    return payload;
  } catch (const std::bad_alloc&) {
    count_failure("history_day_file.decode_payload", "out of memory");
    return std::nullopt;
  }
}

}  // namespace history_day_file_cpp

std::optional<DayPayload> decode_payload(std::string_view json, std::size_t max_rows) {
  return history_day_file_cpp::decode_bounded(json, max_rows, true);
}

std::optional<DayPayload> decode_payload_general(std::string_view json, std::size_t max_rows) {
  return history_day_file_cpp::decode_bounded(json, max_rows, false);
}

std::optional<DayPayload> decode_file(const QByteArray& file, std::size_t max_rows, bool verified) {
  // The same row limit bounds the inflated size here and the text and row count in decode_payload.
  auto body = inflate_body(file, max_body_bytes(max_rows), verified);
  if (!body) return std::nullopt;
  return decode_payload(*body, max_rows);
}

std::string sha256_hex(const QByteArray& bytes) {
  // The leading :: is needed: the bare name would find this function and not the one in the outer
  // namespace.
  return ::vantrel::sha256_hex(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

}  // namespace vantrel::day_file
