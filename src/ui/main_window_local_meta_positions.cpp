/*
 * Answers the questions about terminal positions with neutral results: rows come back as given,
 * the list of charts is empty, and the drawing calls change nothing. No call leaves state behind,
 * so they may come in any order and be repeated.
 */
#include "ui/main_window_local_meta_positions.h"

#include "ui/main_window.h"

namespace vantrel {

// Plans, attachment and drawings are not built yet: rows pass unchanged and
// nothing is drawn.
MainWindowLocalMetaPositions::MainWindowLocalMetaPositions(MainWindow& window) : w_(window) { (void)w_; }
MainWindowLocalMetaPositions::~MainWindowLocalMetaPositions() = default;

// The result is returned by value, so each call copies the rows even though nothing is added to
// them. Null or empty rows come back just as they went in.
Json MainWindowLocalMetaPositions::_attach_local_meta_money_management_to_positions(const std::string& account_key,
                                                                                    const Json& rows) {
  (void)account_key;
  return rows;
}

// An empty list means the position is on no chart, whatever row or snapshot is passed.
std::vector<int> MainWindowLocalMetaPositions::_local_meta_chart_ids_for_position(long long ticket,
                                                                                  const std::string& account_key,
                                                                                  const std::string& symbol,
                                                                                  const Json& row, const Json& snapshot) {
  (void)ticket, (void)account_key, (void)symbol, (void)row, (void)snapshot;
  return {};
}

// An absent refresh_tickets and an empty set have the same effect here, as no argument is read;
// the void casts only keep unused-parameter warnings away.
void MainWindowLocalMetaPositions::_local_meta_sync_auto_rr_from_positions(
    const std::string& account_key, const Json& rows, const std::optional<std::set<long long>>& refresh_tickets) {
  (void)account_key, (void)rows, (void)refresh_tickets;
}

void MainWindowLocalMetaPositions::_local_meta_remove_auto_rr_for_ticket(long long ticket,
                                                                         const std::string& account_key,
                                                                         const Json& previous_row) {
  (void)ticket, (void)account_key, (void)previous_row;
}

void MainWindowLocalMetaPositions::_local_meta_prune_orphan_auto_rr_snapshots(const std::string& account_key,
                                                                              const std::set<long long>& open_tickets) {
  (void)account_key, (void)open_tickets;
}

}  // namespace vantrel
