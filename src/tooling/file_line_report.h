#pragma once
// A developer tool, never called by the application: walks a folder tree and
// reports, overall and per folder, how many files, text files and binary
// files there are, how many lines the text files hold and how many bytes
// all files take, grouped by file extension.
#include <QString>

#include <iosfwd>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"

namespace vantrel::file_line_report {

struct ExtStats {
  long long files = 0;
  long long text_files = 0;
  long long binary_files = 0;
  long long total_lines = 0;
  long long total_bytes = 0;
  void add(const ExtStats& other);
};

// Statistics by extension key, in the order the keys were first met.
class ExtTable {
 public:
  ExtStats& operator[](const std::string& ext);
  void add(const ExtTable& other);
  ExtStats totals() const;
  const std::vector<std::pair<std::string, ExtStats>>& items() const { return items_; }
  // Most files first; ties in the order first met.
  std::vector<std::pair<std::string, ExtStats>> by_file_count() const;

 private:
  std::vector<std::pair<std::string, ExtStats>> items_;
};

// ".tar.gz", ".tar.bz2", ".tar.xz", the last extension in lower case, or
// "<no_ext>".
std::string normalize_ext(std::string_view file_name);
const std::set<std::string>& binary_exts();
const std::vector<std::string>& default_ignored_dirs();
// Judged from the first 8,192 bytes; unreadable counts as binary.
bool looks_binary_by_sniffing(const QString& path);
// Line-feed count, plus one for a last line without one; nothing when the
// file cannot be read.
std::optional<long long> count_lines_fast(const QString& path);

struct Options {
  QString root;
  std::string dir_scope = "recursive";  // or "direct"
  int top_ext_per_dir = 12;
  int min_files_per_dir = 1;
  bool follow_symlinks = false;
  bool no_default_ignores = false;
  std::vector<std::string> ignore_dirs;
  std::optional<QString> json_path;
};

struct Report {
  QString root;
  std::vector<std::string> ignored_dirs;  // sorted
  std::string scope;
  ExtTable overall;
  ExtStats grand;
  // Folder key ("." for the root, else "a/b") in walk order.
  std::vector<std::pair<std::string, ExtTable>> per_directory;
};

Report scan(const Options& options);
std::string format_report(const Report& report, const Options& options);
Json report_json(const Report& report);

// The command line without the program's name. Prints the report (and
// writes the JSON file when asked); 0, or 2 with the usage on err when the
// command line cannot be parsed.
int run(const std::vector<std::string>& args, const QString& default_root, std::ostream& out,
        std::ostream& err);

}  // namespace vantrel::file_line_report
