#pragma once
// The pending-order book: the window's own pending-order states (by client
// tag) merged with the live pending orders of the last poll into one row
// per order, newest first, as the Pendings table and the chart lines show
// them; and the pure steps of the Pendings edit (price parsing, tag
// resolution, the state entry an edit stores). Any thread; never throws.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace vantrel {

// Prefix of the tag of an order placed outside the program.
inline constexpr const char* PENDING_BOOK_UNTAGGED_PREFIX = "mt5-order-";
// The comment an edited order keeps when neither its entry nor its row has one.
inline constexpr const char* PENDING_BOOK_CLASSIC_COMMENT = "Vantrel-classic";

struct PendingBookSources {
  const Json* live_orders = nullptr;  // array of normalised order rows
  const Json* states = nullptr;       // object: client tag to entry, in insertion order
  std::optional<std::string> account_key;
  // A cancel hold for (tag, ticket, symbol, account); empty: none held.
  std::function<bool(const std::string& tag, long long ticket, const std::string& symbol,
                     const std::string& account_key)>
      cancel_held;
  // A cancel hold for a live row under the account key (empty text: none).
  std::function<bool(const Json& row, const std::string& account_key)> row_cancel_held;
  // The symbol of a ticket when the entry names none; empty: unknown.
  std::function<std::string(long long ticket)> symbol_hint;
};

// The book rows, newest first; rows built from a state entry carry
// `_book_row` true and the entry's `chart_id`, live-only rows false.
Json pending_order_book_rows(const PendingBookSources& sources);

// The sort key of a row: the first non-zero of its time fields, each read as
// seconds (a value above 9,999,999,999 is milliseconds); 0 when none.
double pending_book_time_seconds(const Json& row);

// What the Pendings table shows of the book: equal texts, equal table.
std::string pending_book_signature(const Json& rows, bool connected, const std::string& last_error);

// The row's kind as the table shows it ("BUY STOP LIMIT"); "-" when none.
std::string pending_book_type_text(const Json& row);
// `ticket`, else `order`, as a whole number; 0 when neither is one.
long long pending_book_row_ticket(const Json& row);
// The first of the row's fields that is present and not null.
const Json& pending_book_first(const Json& row, std::initializer_list<const char*> keys);

// What a shown pending row is: its tag, ticket (also as `order` and
// `order_ticket`), symbol, kind and side; the volume in its three fields and
// the price in its two, each written only when given.
struct PendingRowIdentity {
  std::string client_tag;
  long long ticket = 0;
  std::string symbol, kind, side;
  std::optional<double> volume, price;
};
void write_pending_row_identity(Json& row, const PendingRowIdentity& identity);

// ---- the edit

// One field of the edit dialog: an error, a value, or empty (no value).
struct PendingEditField {
  bool error = false;
  std::optional<double> value;
};
// Trimmed text: empty is an error when required, else no value; otherwise a
// typed number (typed_number: "1,0995" is 1.0995, no sign, no exponent) above
// 0, else an error.
PendingEditField parse_pending_edit_price(std::string_view text, bool required);

// The row's `client_tag`; else the first state whose `order_ticket` is the
// ticket or which has the symbol and no ticket; else "mt5-order-<ticket>".
std::string pending_edit_client_tag(const Json& row, long long ticket, const std::string& symbol,
                                    const Json& states);

struct PendingEditInputs {
  Json row;    // the book row
  Json entry;  // the tag's state entry (empty when none)
  std::string client_tag;
  long long ticket = 0;
  std::string symbol;  // upper case
  double price = 0.0;
  std::optional<double> sl, tp;  // none: removed
  std::optional<std::string> monitor_account_key;
  long long now_ms = 0;
};
// The kind the edit names: the entry's `order_kind`, else the row's, lower case.
std::string pending_edit_kind(const Json& row, const Json& entry);
// The copy of the entry an edit stores, without `ignore_until_ms`.
Json pending_edit_state_entry(const PendingEditInputs& in);

}  // namespace vantrel
