#pragma once
// The Darid-Izor positions of the main window: the pending money-management
// plans of orders sent to the terminal, their attachment to the positions
// the terminal reports, and the automatic risk-reward drawings of those
// positions on the charts. GUI thread.
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/json.h"

namespace vantrel {

class MainWindow;

class MainWindowLocalMetaPositions {
 public:
  explicit MainWindowLocalMetaPositions(MainWindow& window);
  ~MainWindowLocalMetaPositions();
  MainWindowLocalMetaPositions(const MainWindowLocalMetaPositions&) = delete;
  MainWindowLocalMetaPositions& operator=(const MainWindowLocalMetaPositions&) = delete;

  // The rows with their money-management snapshots attached; the rows as
  // given while no plan or state is known.
  Json _attach_local_meta_money_management_to_positions(const std::string& account_key, const Json& rows);
  // The ordered chart ids the position is drawn on; `snapshot` is the trade
  // rays' snapshot of the position, null when none.
  std::vector<int> _local_meta_chart_ids_for_position(long long ticket, const std::string& account_key,
                                                      const std::string& symbol, const Json& row = nullptr,
                                                      const Json& snapshot = nullptr);
  // The drawings of the account's open positions; every ticket of
  // `refresh_tickets` is drawn again.
  void _local_meta_sync_auto_rr_from_positions(const std::string& account_key, const Json& rows,
                                               const std::optional<std::set<long long>>& refresh_tickets = std::nullopt);
  // A closed position: its drawing goes from every chart and its state is forgotten.
  void _local_meta_remove_auto_rr_for_ticket(long long ticket, const std::string& account_key,
                                             const Json& previous_row = nullptr);
  // Drawings and states of the account whose ticket is no longer open.
  void _local_meta_prune_orphan_auto_rr_snapshots(const std::string& account_key,
                                                  const std::set<long long>& open_tickets);

 private:
  MainWindow& w_;
};

}  // namespace vantrel
