#pragma once
// The signals of one trade-accounts dialog in the order they came:
// "changed" for accounts_changed, the key for selection_requested.
#include <QObject>
#include <QString>

#include <string>
#include <vector>

#include "ui/dialogs/trade_accounts_dialog.h"

namespace vantrel::test {

struct Emitted {
  explicit Emitted(TradeAccountsDialog& dialog) {
    QObject::connect(&dialog, &TradeAccountsDialog::accounts_changed, [this] { order.push_back("changed"); });
    QObject::connect(&dialog, &TradeAccountsDialog::selection_requested,
                     [this](const QString& key) { order.push_back(key.toStdString()); });
  }
  std::vector<std::string> order;
};

}  // namespace vantrel::test
