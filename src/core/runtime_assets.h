#pragma once
// The shipped asset folder: where it is looked for, the copy of its runtime
// sub-folders into the data folder (with a version stamp), and the lookups
// that prefer the data-folder copy and fall back to the shipped files.
#include <QString>
#include <QStringList>

#include <optional>

namespace vantrel {

inline constexpr const char* RUNTIME_ASSET_STAMP = ".runtime_assets_version.json";

// "icons", "sounds", "default-chart-panel".
QStringList default_runtime_asset_subdirs();

QString executable_path();
QString executable_dir();
// Whether this is the packaged product (built with VANTREL_PACKAGED). The
// one answer for the assets, the self-test's "frozen" and the build
// edition; a development run uses the source tree's assets.
bool is_packaged_build();

// Where the copy and the lookups read and write; tests hand in their own.
struct RuntimeAssetLayout {
  QString data_dir;
  QStringList packaged_roots;
  bool packaged = false;
  QString version;
};
RuntimeAssetLayout current_runtime_asset_layout();

// Ordered, each root once (compared ignoring letter case).
QStringList candidate_packaged_asset_roots();

// An existing regular file larger than 0 bytes.
bool is_present_asset(const QString& path);

// Copies the named shipped sub-folders into the data folder; the files written.
QStringList ensure_runtime_assets(const QStringList& names, const RuntimeAssetLayout& layout);
QStringList ensure_runtime_assets(const QStringList& names = default_runtime_asset_subdirs());

// The first present file of the relative path under the roots. Parts are
// trimmed, empty ones dropped; a path that would leave its root gives nothing.
std::optional<QString> resolve_packaged_asset(const QStringList& parts, const QStringList& roots);
std::optional<QString> resolve_packaged_asset(const QStringList& parts);

// The data-folder file when present, else the shipped one.
std::optional<QString> resolve_runtime_asset(const QStringList& parts, const RuntimeAssetLayout& layout);
std::optional<QString> resolve_runtime_asset(const QStringList& parts);

// The first present candidate, the data folder's category folder before the
// shipped ones, earlier names first within a folder; hits are remembered.
std::optional<QString> resolve_first_runtime_asset(const QString& category, const QStringList& names,
                                                   const RuntimeAssetLayout& layout);
std::optional<QString> resolve_first_runtime_asset(const QString& category, const QStringList& names);
std::optional<QString> resolve_icon_asset(const QStringList& names);

}  // namespace vantrel
