#include "core/diagnosis_utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStorageInfo>
#include <QString>
#include <QStringList>
#include <QThread>

#include <algorithm>

#include <sys/utsname.h>
#include <unistd.h>

#include "core/value_rules.h"
#include "platform/display_devices.h"

namespace vantrel {
namespace diagnosis_utils_cpp {

std::string uname_machine() {
  struct utsname u {};
  if (uname(&u) != 0) return {};
  return u.machine;
}

// Files under /proc report a size of 0, so they are read to the end rather than by size.
QList<QByteArray> proc_lines(const char* path) {
  QFile f(QString::fromLatin1(path));
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll().split('\n');
}

// The processor's marketing name as the kernel reports it.
std::string os_processor_description() {
  for (const QByteArray& line : proc_lines("/proc/cpuinfo")) {
    if (!line.startsWith("model name")) continue;
    const qsizetype colon = line.indexOf(':');
    if (colon < 0) continue;
    const std::string name = trim(line.mid(colon + 1).toStdString());
    if (!name.empty()) return name;
  }
  return uname_machine();
}

Json total_memory_bytes() {
  for (const QByteArray& line : proc_lines("/proc/meminfo")) {
    if (!line.startsWith("MemTotal:")) continue;
    const QList<QByteArray> parts = line.mid(9).simplified().split(' ');
    bool ok = false;
    const qint64 kib = parts.value(0).toLongLong(&ok);
    if (ok && kib > 0) return kib * 1024;
  }
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGE_SIZE);
  if (pages > 0 && page_size > 0) return static_cast<qint64>(pages) * page_size;
  return nullptr;
}

Json disk_usage(const QString& folder) {
  Json disk = {{"path", folder.toStdString()}};
  if (!QFileInfo::exists(folder)) return disk;
  const QStorageInfo info(folder);
  if (!info.isValid() || info.bytesTotal() <= 0) return disk;
  disk["total_bytes"] = info.bytesTotal();
  disk["free_bytes"] = info.bytesAvailable();
  disk["used_bytes"] = info.bytesTotal() - info.bytesFree();
  return disk;
}

Json gpus() {
#if defined(Q_OS_LINUX)
  return gpus_from_listing(run_diagnostic_command(
      {QStringLiteral("bash"), QStringLiteral("-lc"), QStringLiteral("lspci | grep -iE 'vga|3d|display'")},
      3500));
#else
  return Json::array();
#endif
}

}  // namespace diagnosis_utils_cpp

std::string run_diagnostic_command(const QStringList& args, int timeout_ms) {
  if (args.isEmpty()) return {};
  QProcess process;
  process.start(args.first(), args.mid(1));
  if (!process.waitForStarted(timeout_ms)) return {};
  if (!process.waitForFinished(timeout_ms)) {
    process.kill();
    process.waitForFinished(1000);
    return {};
  }
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) return {};
  const QByteArray out = process.readAllStandardOutput();
  if (!out.isEmpty()) return out.toStdString();
  return process.readAllStandardError().toStdString();
}

Json gpus_from_listing(std::string_view output) {
  Json list = Json::array();
  const QStringList lines = to_qstring(output).split(QLatin1Char('\n'));
  for (const QString& line : lines) {
    const QString name = line.trimmed();
    if (!name.isEmpty()) list.push_back({{"name", name.toStdString()}});
  }
  return list;
}

Json collect_hardware_info(const QString& folder) {
  Json record = Json::object();
  record["machine"] = diagnosis_utils_cpp::uname_machine();
  record["arch"] = sizeof(void*) == 8 ? "64bit" : "32bit";
  record["cpu_name"] = diagnosis_utils_cpp::os_processor_description();
  record["cpu_logical_cores"] = std::max(0, QThread::idealThreadCount());
  record["ram_total_bytes"] = diagnosis_utils_cpp::total_memory_bytes();
  const QString measured = folder.trimmed().isEmpty() ? QDir::homePath() : folder;
  record["disk"] = diagnosis_utils_cpp::disk_usage(measured);
  record["gpus"] = diagnosis_utils_cpp::gpus();
  return record;
}

Json collect_hardware_info() {
  return collect_hardware_info(QString());
}

std::string display_orientation_name(int orientation) {
  switch (orientation) {
    case 0:
      return "landscape";
    case 1:
      return "portrait";
    case 2:
      return "landscape_flipped";
    case 3:
      return "portrait_flipped";
    default:
      return std::to_string(orientation);
  }
}

Json display_device_entry(const platform::DisplayDevice& device,
                          const std::optional<platform::DisplayMode>& mode) {
  const unsigned long flags = device.state_flags;
  Json entry = Json::object();
  entry["device_name"] = trim(device.device_name);
  entry["device_string"] = trim(device.device_string);
  entry["state_flags"] = flags;
  entry["state"] = {
      {"active", (flags & platform::DISPLAY_DEVICE_ACTIVE) != 0},
      {"primary", (flags & platform::DISPLAY_DEVICE_PRIMARY_DEVICE) != 0},
      {"mirroring_driver", (flags & platform::DISPLAY_DEVICE_MIRRORING_DRIVER) != 0},
      {"modes_pruned", (flags & platform::DISPLAY_DEVICE_MODESPRUNED) != 0},
      {"remote", (flags & platform::DISPLAY_DEVICE_REMOTE) != 0},
      {"disconnect", (flags & platform::DISPLAY_DEVICE_DISCONNECT) != 0},
  };
  entry["device_id"] = trim(device.device_id);
  entry["device_key"] = trim(device.device_key);
  Json current = Json::object();
  if (mode) {
    current["x"] = mode->x;
    current["y"] = mode->y;
    current["width"] = mode->width;
    current["height"] = mode->height;
    current["bits_per_pixel"] = mode->bits_per_pixel;
    current["frequency_hz"] = mode->frequency_hz;
    current["orientation"] = display_orientation_name(mode->orientation);
    current["orientation_raw"] = mode->orientation;
  }
  entry["current_mode"] = std::move(current);
  return entry;
}

Json collect_windows_display_devices(const platform::DisplayDeviceEnumerator& devices) {
  Json list = Json::array();
  // A bound keeps a misbehaving enumerator from looping for ever.
  for (int index = 0; index < 256; ++index) {
    const auto device = devices.device(index);
    if (!device) break;
    list.push_back(display_device_entry(*device, devices.current_mode(device->device_name)));
  }
  return list;
}

Json collect_windows_display_devices() {
  return collect_windows_display_devices(platform::system_display_devices());
}

}  // namespace vantrel
