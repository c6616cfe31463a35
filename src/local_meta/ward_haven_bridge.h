#pragma once
// Reads the signed lock records of the maker's risk-lock product (WardHaven)
// and says whether a MetaTrader account may trade today. Read only: a file
// that is missing, unreadable or not signed with the installation key counts
// as absent, so a tampered file can never create a lock.
#include <QtGlobal>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

class QString;

namespace vantrel {

inline constexpr const char* DEFAULT_DATA_ROOT = "C:\\ProgramData\\OSKEL\\WardHaven";
inline constexpr const char* WARD_HAVEN_LOCKED_ERROR_PREFIX = "WARD_HAVEN_LOCKED:";

struct WardHavenAccountStatus {
  bool installed = false;
  bool locked = false;
  bool verified = false;
  std::string source_path;
  qint64 account_login = 0;
  std::string account_server;
  qint64 day_start_epoch = 0;
  std::string day_label;
  qint64 risk_count = 0;
  qint64 threshold = 0;
  std::string marker_id;
  std::vector<Json> trades;

  // The mapping the review mode keeps; `installed` and `verified` are not in it.
  Json as_snapshot() const;
};

// The bytes WardHaven signs: keys sorted by code point at every depth, no
// white space, 1e2 written as 100.0.
std::string ward_haven_canonical_signature(const Json& payload);

bool ward_haven_service_available();
// The folder the review mode watches, whether or not it exists.
QString ward_haven_runtime_directory();
// The login is any value whose text is the login; an empty server means any server.
WardHavenAccountStatus read_ward_haven_account_status(const Json& login, std::string_view server = {});
void remember_ward_haven_runtime_lock(const std::optional<WardHavenAccountStatus>& status);
void clear_ward_haven_runtime_lock(const Json& login, std::string_view server = {});
// The lock that must keep the terminal detached, or nothing.
std::optional<WardHavenAccountStatus> ward_haven_status_before_initialize(const Json& login,
                                                                          std::string_view server = {});

}  // namespace vantrel
