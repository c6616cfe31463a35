/*
 * Counts files, lines and bytes under a folder and reports them by extension, for the whole tree
 * and folder by folder. run parses the arguments, scan fills a Report, and format_report and
 * report_json only read it. Inside scan, Walker adds each file to the overall table, its folder's
 * table and the grand total; the recursive scope then adds folder tables into their parents.
 * Folders are known by keys relative to the root: "." for the root, then "src" or "src/core". A
 * file counts as text or binary, never both, and an unreadable one as binary.
 */
#include "tooling/file_line_report.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <ostream>
#include <sstream>

namespace vantrel::file_line_report {
namespace file_line_report_cpp {

// Only this much of a file's start is judged; a zero byte further in does not make it binary.
constexpr qint64 SNIFF_BYTES = 8192;
// Bounds memory: a large file is counted in pieces of 1 MiB.
constexpr qint64 LINE_CHUNK = 1'048'576;

const char* const DESCRIPTION =
    "Recursive file report: overall + per-folder (direct/recursive) by extension, with line counts for "
    "text/code.";
const char* const USAGE =
    "usage: file_line_report [-h] [--root ROOT] [--dir-scope {direct,recursive}]\n"
    "                        [--top-ext-per-dir TOP_EXT_PER_DIR]\n"
    "                        [--min-files-per-dir MIN_FILES_PER_DIR]\n"
    "                        [--follow-symlinks] [--no-default-ignores]\n"
    "                        [--ignore-dir IGNORE_DIR] [--json JSON]\n";

// Text at or over the width comes back whole, so a long cell pushes the rest of its row to the
// right. The test also keeps the unsigned subtraction from wrapping. Widths count bytes, not
// characters.
std::string pad_left(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string pad_right(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// The widths have to match those in row. With lines_width 17 the cells take 12 + 7 + 7 + 7 + 17 +
// 11 and the five separators 15, so 76 in all, which is also the length of the dashes below.
std::string header(std::size_t lines_width, const char* lines_title, const char* bytes_title) {
  return pad_right("EXT", 12) + " | " + pad_left("FILES", 7) + " | " + pad_left("TEXT", 7) + " | " +
         pad_left("BINARY", 7) + " | " + pad_left(lines_title, lines_width) + " | " +
         pad_left(bytes_title, 11);
}

std::string row(const std::string& ext, const ExtStats& s, std::size_t lines_width) {
  // The dash tells "no text files" from text files that are all empty, which show 0.
  const std::string lines = s.text_files ? std::to_string(s.total_lines) : "-";
  return pad_right(ext, 12) + " | " + pad_left(std::to_string(s.files), 7) + " | " +
         pad_left(std::to_string(s.text_files), 7) + " | " + pad_left(std::to_string(s.binary_files), 7) +
         " | " + pad_left(lines, lines_width) + " | " + pad_left(std::to_string(s.total_bytes), 11);
}

// "src" is 1 and "src/core" is 2. Sets both the indent in the report and the order of the roll-up
// in scan.
int depth_of(const std::string& key) {
  if (key == ".") return 0;
  return static_cast<int>(std::count(key.begin(), key.end(), '/')) + 1;
}

// "src/core" gives "src", and "src" gives ".". The root gives itself, so a caller climbing the
// tree has to stop there.
std::string parent_of(const std::string& key) {
  const auto slash = key.rfind('/');
  return slash == std::string::npos ? std::string(".") : key.substr(0, slash);
}

Json stats_json(const ExtStats& s) {
  Json j = Json::object();
  j["files"] = s.files;
  j["text_files"] = s.text_files;
  j["binary_files"] = s.binary_files;
  j["total_lines"] = s.total_lines;
  j["total_bytes"] = s.total_bytes;
  return j;
}

Json table_json(const ExtTable& table) {
  Json j = Json::object();
  for (const auto& [ext, stats] : table.items()) j[ext] = stats_json(stats);
  return j;
}

QString absolute_root(const QString& root) {
  QString path = root;
  // Only a bare "~" or one followed by a slash means the home folder; "~old" stays an ordinary
  // relative name.
  if (path == "~" || path.startsWith("~/") || path.startsWith("~\\")) path = QDir::homePath() + path.mid(1);
  return QDir::cleanPath(QDir::current().absoluteFilePath(path));
}

// Keeps references, so the options, the ignored names and the report have to outlive it. The
// visited set is never cleared, so an instance serves one walk.
class Walker {
 public:
  Walker(const Options& options, const std::set<std::string>& ignored, Report& report)
      : options_(options), ignored_(ignored), report_(report) {}

  void walk(const QString& dir, const std::string& key) {
    // Comes before the folder is recorded, so a second route to it leaves no empty entry. A folder
    // reachable by two routes is counted under the key met first.
    if (options_.follow_symlinks) {
      // A link back up the tree would otherwise never end.
      if (!visited_.insert(QFileInfo(dir).canonicalFilePath()).second) return;
    }
    report_.per_directory.emplace_back(key, ExtTable());
    // An index stays good when folders added later make the vector reallocate; a reference would
    // not.
    const std::size_t slot = report_.per_directory.size() - 1;

    QFileInfoList entries = QDir(dir).entryInfoList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::NoSort);
    // Byte order of the names, the same on each run. It decides which extension is met first, and
    // so how equal counts are ranked later.
    std::sort(entries.begin(), entries.end(), [](const QFileInfo& a, const QFileInfo& b) {
      return a.fileName().toStdString() < b.fileName().toStdString();
    });
    std::vector<QFileInfo> subdirs;
    for (const QFileInfo& entry : entries) {
      if (entry.isDir()) {
        // isDir follows links, so linked folders arrive here. Links to files take the other branch
        // and are counted whatever the option says.
        if (entry.isSymLink() && !options_.follow_symlinks) continue;
        // Matches the exact name, case included, at any depth. The root itself is not tested, and
        // a file named "build" is still counted.
        if (ignored_.count(entry.fileName().toStdString())) continue;
        subdirs.push_back(entry);
      } else {
        add_file(entry, slot);
      }
    }
    for (const QFileInfo& sub : subdirs) {
      const std::string name = sub.fileName().toStdString();
      // Keys never begin with "./": depth_of would give "./src" 2 instead of 1, and the indent and
      // the roll-up order rest on it.
      walk(sub.filePath(), key == "." ? name : key + "/" + name);
    }
  }

 private:
  // Makes a record for one file and adds it to three places. Exactly one of its text and binary
  // counts is 1, so in each sum the two add up to the number of files.
  void add_file(const QFileInfo& file, std::size_t slot) {
    const std::string ext = normalize_ext(file.fileName().toStdString());
    ExtStats one;
    one.files = 1;
    // A link whose target is gone keeps 0 bytes and, as it cannot be opened, ends up as binary.
    if (file.exists()) one.total_bytes = file.size();
    // A known extension settles it without opening the file.
    bool binary = binary_exts().count(ext) || looks_binary_by_sniffing(file.filePath());
    if (!binary) {
      const auto lines = count_lines_fast(file.filePath());
      if (lines) {
        one.text_files = 1;
        one.total_lines = *lines;
      } else {
        // The sample looked like text but the full read failed, so the file moves to the binary
        // side.
        binary = true;
      }
    }
    if (binary) one.binary_files = 1;
    report_.overall[ext].add(one);
    report_.per_directory[slot].second[ext].add(one);
    report_.grand.add(one);
  }

  const Options& options_;
  const std::set<std::string>& ignored_;
  Report& report_;
  std::set<QString> visited_;
};

std::optional<int> parse_int(const std::string& text) {
  try {
    std::size_t used = 0;
    const int value = std::stoi(text, &used);
    // stoi stops at the first character it cannot use: "12abc" gives 12 with 2 of 5 characters
    // used and is refused. A sign is accepted, so "-1" passes.
    if (used != text.size()) return std::nullopt;
    return value;
  } catch (const std::exception&) {  // not a number, or out of range
    return std::nullopt;
  }
}

}  // namespace file_line_report_cpp

void ExtStats::add(const ExtStats& other) {
  files += other.files;
  text_files += other.text_files;
  binary_files += other.binary_files;
  total_lines += other.total_lines;
  total_bytes += other.total_bytes;
}

// Adds a zeroed entry for a new extension, at the end. The returned reference holds only until
// another new extension is added, since the vector may then move its items.
ExtStats& ExtTable::operator[](const std::string& ext) {
  for (auto& [key, stats] : items_)
    if (key == ext) return stats;
  items_.emplace_back(ext, ExtStats());
  return items_.back().second;
}

void ExtTable::add(const ExtTable& other) {
  for (const auto& [ext, stats] : other.items_) (*this)[ext].add(stats);
}

ExtStats ExtTable::totals() const {
  ExtStats sum;
  for (const auto& item : items_) sum.add(item.second);
  return sum;
}

// Sorts a copy, most files first; extensions with equal counts stay in the order they were met.
std::vector<std::pair<std::string, ExtStats>> ExtTable::by_file_count() const {
  auto sorted = items_;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a.second.files > b.second.files; });
  return sorted;
}

std::string normalize_ext(std::string_view file_name) {
  const std::string name =
      QString::fromUtf8(file_name.data(), static_cast<qsizetype>(file_name.size())).toLower().toStdString();
  // Tried before the last dot, which would make "a.tar.gz" just ".gz". None of the three is in
  // binary_exts, so such archives are judged by their content.
  for (const char* double_ext : {".tar.gz", ".tar.bz2", ".tar.xz"})
    if (name.ends_with(double_ext)) return double_ext;
  const auto dot = name.rfind('.');
  // Covers "Makefile", ".gitignore" and "name.". Real extensions begin with a dot, so the marker
  // cannot clash with one.
  if (dot == std::string::npos || dot == 0 || dot == name.size() - 1) return "<no_ext>";
  return name.substr(dot);
}

// Looked up with the result of normalize_ext, so entries need the leading dot and lower case.
const std::set<std::string>& binary_exts() {
  static const std::set<std::string> exts = {
      ".3gp",     ".7z",   ".a",    ".aac",  ".avi",   ".avif", ".bmp",  ".bz2", ".class",
      ".db",      ".dll",  ".doc",  ".docx", ".dylib", ".exe",  ".flac", ".flv", ".gif",
      ".gz",      ".heic", ".ico",  ".jar",  ".jpeg",  ".jpg",  ".m4a",  ".m4v", ".mkv",
      ".mov",     ".mp3",  ".mp4",  ".mpeg", ".mpg",   ".o",    ".ogg",  ".otf", ".pdf",
      ".png",     ".ppt",  ".pptx", ".psd",  ".pyc",   ".rar",  ".raw",  ".so",  ".sqlite",
      ".sqlite3", ".tar",  ".tbz2", ".tgz",  ".tif",   ".tiff", ".ttf",  ".wav", ".webm",
      ".webp",    ".wma",  ".wmv",  ".woff", ".woff2", ".xls",  ".xlsx", ".xz",  ".zip"};
  return exts;
}

// scan takes begin and end from two separate calls, which works because both return the same
// static vector.
const std::vector<std::string>& default_ignored_dirs() {
  static const std::vector<std::string> dirs = {".hg",         ".git",          ".svn",        ".venv",
                                                ".mypy_cache", ".pytest_cache", "dist",        "venv",
                                                "build",       "__pycache__",   "node_modules"};
  return dirs;
}

bool looks_binary_by_sniffing(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return true;
  const QByteArray sample = file.read(file_line_report_cpp::SNIFF_BYTES);
  if (file.error() != QFileDevice::NoError) return true;
  // An empty file is text with 0 lines. Leaving here also keeps the division at the end from
  // dividing by zero.
  if (sample.isEmpty()) return false;
  // Has to come before the zero-byte test, because UTF-16 text is full of zero bytes.
  for (const char* bom : {"\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF"})
    if (sample.startsWith(bom)) return false;
  // The length is given because a plain C string would end at its first zero byte and be empty,
  // and every sample starts with an empty prefix.
  if (sample.startsWith(QByteArray("\x00\x00\xFE\xFF", 4))) return false;
  if (sample.contains('\0')) return true;
  qsizetype control = 0;
  for (char ch : sample) {
    // Where char is signed, the bytes of non-ASCII UTF-8 text would be negative and count as
    // control characters.
    const auto b = static_cast<unsigned char>(ch);
    if (b < 32 && b != 8 && b != 9 && b != 10 && b != 12 && b != 13) ++control;
  }
  // Strictly more than the limit: 30 control bytes in 100 are still text, 31 are binary.
  return static_cast<double>(control) / static_cast<double>(sample.size()) > 0.30;
}

std::optional<long long> count_lines_fast(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  long long lines = 0;
  char last = '\n';
  bool any = false;
  for (;;) {
    const QByteArray chunk = file.read(file_line_report_cpp::LINE_CHUNK);
    if (chunk.isEmpty()) {
      // An empty read means either the end or a failure. On failure the partial count is dropped,
      // not returned.
      if (file.error() != QFileDevice::NoError) return std::nullopt;
      break;
    }
    lines += chunk.count('\n');
    last = chunk.back();
    any = true;
  }
  // A last line without a newline counts too: "a\nb" and "a\nb\n" both give 2. The last byte is
  // carried across chunks, so where they split makes no difference.
  if (any && last != '\n') ++lines;
  return lines;
}

Report scan(const Options& options) {
  Report report;
  report.root = file_line_report_cpp::absolute_root(options.root);
  report.scope = options.dir_scope;
  // The set merges repeated names and puts them in the order the report prints.
  std::set<std::string> ignored(options.ignore_dirs.begin(), options.ignore_dirs.end());
  if (!options.no_default_ignores)
    ignored.insert(default_ignored_dirs().begin(), default_ignored_dirs().end());
  report.ignored_dirs.assign(ignored.begin(), ignored.end());

  // A root that is not a folder gives a report with no folders and zero counts, not an error.
  if (QFileInfo(report.root).isDir()) {
    file_line_report_cpp::Walker walker(options, ignored, report);
    walker.walk(report.root, ".");
  }

  if (report.scope == "recursive") {
    std::vector<std::size_t> order(report.per_directory.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Deepest first, so a table is complete before it moves up: "a/b" goes into "a", and "a" with
    // it into ".". The other way round, the root would miss the files of "a/b". The overall table
    // and grand total are left alone, so no file is counted twice there.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return file_line_report_cpp::depth_of(report.per_directory[a].first) >
             file_line_report_cpp::depth_of(report.per_directory[b].first);
    });
    for (std::size_t i : order) {
      const std::string& key = report.per_directory[i].first;
      // The root's parent is the root again, so it would be added to itself.
      if (key == ".") continue;
      const std::string parent = file_line_report_cpp::parent_of(key);
      // The parent is always found, since walk records a folder before going into its subfolders.
      // Only tables change in this loop; the vector does not grow, so the key reference stays
      // valid.
      for (auto& [other, table] : report.per_directory) {
        if (other == parent) {
          table.add(report.per_directory[i].second);
          break;
        }
      }
    }
  }
  return report;
}

std::string format_report(const Report& report, const Options& options) {
  using namespace file_line_report_cpp;
  std::ostringstream out;
  out << "Root: " << report.root.toStdString() << "\n";
  if (!report.ignored_dirs.empty()) {
    out << "Ignored dirs: ";
    for (std::size_t i = 0; i < report.ignored_dirs.size(); ++i)
      out << (i ? ", " : "") << report.ignored_dirs[i];
    out << "\n";
  }
  out << "\n=== Overall (by extension) ===\n";
  const std::string overall_header = header(17, "TOTAL_LINES(text)", "TOTAL_BYTES");
  out << overall_header << "\n" << std::string(overall_header.size(), '-') << "\n";
  for (const auto& [ext, stats] : report.overall.by_file_count()) out << row(ext, stats, 17) << "\n";
  out << "\nOverall:\n";
  out << "  Total files       : " << report.grand.files << "\n";
  out << "  Text/code files   : " << report.grand.text_files << "\n";
  out << "  Binary/unreadable : " << report.grand.binary_files << "\n";
  out << "  Total lines (text): " << report.grand.total_lines << "\n";
  out << "\n=== Per-directory report (scope: " << report.scope << ") ===\n";

  // Pointers, so that sorting does not copy whole tables.
  std::vector<const std::pair<std::string, ExtTable>*> folders;
  for (const auto& entry : report.per_directory) folders.push_back(&entry);
  std::stable_sort(folders.begin(), folders.end(), [](const auto* a, const auto* b) {
    // The root needs its own rule, as a folder named "-x" would otherwise sort ahead of ".".
    if ((a->first == ".") != (b->first == ".")) return a->first == ".";
    return a->first < b->first;
  });
  const std::string folder_header = header(11, "LINES(text)", "BYTES");
  for (const auto* folder : folders) {
    const ExtStats totals = folder->second.totals();
    // In the recursive scope these totals include the folders below, so a folder with few files of
    // its own can still pass.
    if (totals.files < options.min_files_per_dir) continue;
    const std::string indent(static_cast<std::size_t>(depth_of(folder->first)) * 2, ' ');
    out << "\n" << indent << "[DIR] " << folder->first << "\n";
    out << indent << "  files=" << totals.files << ", text=" << totals.text_files
        << ", binary=" << totals.binary_files << ", lines(text)=" << totals.total_lines
        << ", bytes=" << totals.total_bytes << "\n";
    // Zero or less leaves out the table but keeps the summary line. It also guards the cast below,
    // where a negative number would become a huge size.
    if (options.top_ext_per_dir <= 0) continue;
    out << indent << "  " << folder_header << "\n";
    out << indent << "  " << std::string(folder_header.size(), '-') << "\n";
    const auto ranked = folder->second.by_file_count();
    const std::size_t shown = std::min(ranked.size(), static_cast<std::size_t>(options.top_ext_per_dir));
    for (std::size_t i = 0; i < shown; ++i)
      out << indent << "  " << row(ranked[i].first, ranked[i].second, 11) << "\n";
    if (ranked.size() > shown) {
      long long rest = 0;
      for (std::size_t i = shown; i < ranked.size(); ++i) rest += ranked[i].second.files;
      out << indent << "  ... (" << (ranked.size() - shown) << " more ext groups, " << rest << " files)\n";
    }
  }
  return out.str();
}

// Carries every folder and extension; the limits on folders and table rows apply to the printed
// report alone.
Json report_json(const Report& report) {
  using namespace file_line_report_cpp;
  Json j = Json::object();
  j["root"] = report.root.toStdString();
  j["ignored_dirs"] = report.ignored_dirs;
  j["scope"] = report.scope;
  j["overall_by_extension"] = table_json(report.overall);
  Json per_dir = Json::object();
  for (const auto& [key, table] : report.per_directory) per_dir[key] = table_json(table);
  j["per_directory_by_extension"] = std::move(per_dir);
  Json overall = Json::object();
  overall["total_files"] = report.grand.files;
  overall["total_text_files"] = report.grand.text_files;
  overall["total_binary_or_unreadable"] = report.grand.binary_files;
  overall["total_lines_text"] = report.grand.total_lines;
  j["overall"] = std::move(overall);
  return j;
}

int run(const std::vector<std::string>& args, const QString& default_root, std::ostream& out,
        std::ostream& err) {
  using namespace file_line_report_cpp;
  Options options;
  options.root = default_root;
  const auto fail = [&](const std::string& message) {
    err << USAGE << "file_line_report: error: " << message << "\n";
    return 2;
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::optional<std::string> inline_value;
    // Splits at the first "=", so "--json=a=b" gives the value "a=b". The value is taken before
    // the name is cut.
    if (const auto eq = name.find('='); name.starts_with("--") && eq != std::string::npos) {
      inline_value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    // Calling it may step i past the next argument, so it runs once per option. That argument is
    // taken even if it starts with a dash, which lets "--top-ext-per-dir -1" through.
    const auto value = [&]() -> std::optional<std::string> {
      if (inline_value) return inline_value;
      if (i + 1 < args.size()) return args[++i];
      return std::nullopt;
    };
    const auto flag = [&](bool& target) {
      if (inline_value) return false;
      target = true;
      return true;
    };
    if (name == "-h" || name == "--help") {
      out << USAGE << "\n" << DESCRIPTION << "\n";
      return 0;
    }
    if (name == "--follow-symlinks") {
      if (!flag(options.follow_symlinks))
        return fail("argument --follow-symlinks: ignored explicit argument");
    } else if (name == "--no-default-ignores") {
      if (!flag(options.no_default_ignores))
        return fail("argument --no-default-ignores: ignored explicit argument");
    } else if (name == "--root" || name == "--dir-scope" || name == "--top-ext-per-dir" ||
               name == "--min-files-per-dir" || name == "--ignore-dir" || name == "--json") {
      const auto v = value();
      if (!v) return fail("argument " + name + ": expected one argument");
      if (name == "--root") {
        options.root = QString::fromStdString(*v);
      } else if (name == "--dir-scope") {
        if (*v != "direct" && *v != "recursive")
          return fail("argument --dir-scope: invalid choice: '" + *v +
                      "' (choose from 'direct', 'recursive')");
        options.dir_scope = *v;
      } else if (name == "--ignore-dir") {
        // This option adds up when repeated; for the others that take a value, the last one wins.
        options.ignore_dirs.push_back(*v);
      } else if (name == "--json") {
        options.json_path = QString::fromStdString(*v);
      } else {
        const auto n = parse_int(*v);
        if (!n) return fail("argument " + name + ": invalid int value: '" + *v + "'");
        (name == "--top-ext-per-dir" ? options.top_ext_per_dir : options.min_files_per_dir) = *n;
      }
    } else {
      return fail("unrecognized arguments: " + args[i]);
    }
  }

  // Reached only once all arguments have passed, so a usage error costs no scan.
  const Report report = scan(options);
  out << format_report(report, options);
  if (options.json_path) {
    QFile file(*options.json_path);
    const std::string text = dump_pretty(report_json(report), 2);
    // The flush is part of the test because written data may still sit in the buffer, and a full
    // disk can show up only then. A failure is told in the output, and the result stays 0.
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
        file.write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size()) &&
        file.flush()) {
      out << "\nJSON report written to: " << options.json_path->toStdString() << "\n";
    } else {
      out << "\nCould not write JSON report: " << file.errorString().toStdString() << "\n";
    }
  }
  return 0;
}

}  // namespace vantrel::file_line_report
