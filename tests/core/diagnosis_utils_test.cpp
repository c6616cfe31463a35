/*
 * Checks how the diagnosis helpers turn displays, hardware facts and command output into Json and
 * text. The display test feeds a fixed enumerator into the collector, so its flags and modes are
 * the same on any machine. The hardware test instead measures the running host and compares the
 * record with /proc/meminfo and QStorageInfo, so it needs Linux. The last test starts real
 * processes through bash and sleep, then parses a fixed adapter listing.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <map>

#include "core/diagnosis_utils.h"
#include "platform/display_devices.h"

namespace vantrel {
namespace diagnosis_utils_test {

// Two displays as the system would enumerate them: a primary landscape one
// and a rotated one whose mode cannot be read, then a portrait one.
class FakeDisplays final : public platform::DisplayDeviceEnumerator {
 public:
  // Indexes 0 to 2 give devices and the next gives nullopt, which ends the listing at three. The
  // first entry's texts are padded with spaces to show that the collector trims them.
  std::optional<platform::DisplayDevice> device(int index) const override {
    if (index == 0)
      return platform::DisplayDevice{" \\\\.\\DISPLAY1 ", " Adapter A ", 1 | 4, " id-1 ", " key-1 "};
    if (index == 1)
      return platform::DisplayDevice{"\\\\.\\DISPLAY2", "Adapter B", 33554432 | 67108864, "", ""};
    if (index == 2) return platform::DisplayDevice{"\\\\.\\DISPLAY3", "Adapter C", 1 | 8 | 134217728, "", ""};
    return std::nullopt;
  }
  // Matches by substring, so the padded and the trimmed form of a name both find their mode.
  // DISPLAY2 falls through to nullopt.
  std::optional<platform::DisplayMode> current_mode(const std::string& name) const override {
    if (name.find("DISPLAY1") != std::string::npos)
      return platform::DisplayMode{0, 0, 2560, 1440, 32, 144, 0};
    if (name.find("DISPLAY3") != std::string::npos)
      return platform::DisplayMode{2560, -200, 1080, 1920, 32, 60, 1};
    return std::nullopt;
  }
};

TEST(DisplayDevices, EntriesDecodeFlagsModesAndOrientation) {
  const Json list = collect_windows_display_devices(FakeDisplays());
  ASSERT_EQ(list.size(), 3u);
  const Json& primary = list[0];
  EXPECT_EQ(primary["device_name"], "\\\\.\\DISPLAY1");
  EXPECT_EQ(primary["device_string"], "Adapter A");
  EXPECT_EQ(primary["device_id"], "id-1");
  EXPECT_EQ(primary["device_key"], "key-1");
  // The raw value is kept next to the decoded names: 1 | 4 is 5, which also sets active and
  // primary below.
  EXPECT_EQ(primary["state_flags"], 5);
  EXPECT_EQ(primary["state"], (Json{{"active", true},
                                    {"primary", true},
                                    {"mirroring_driver", false},
                                    {"modes_pruned", false},
                                    {"remote", false},
                                    {"disconnect", false}}));
  EXPECT_EQ(primary["current_mode"]["frequency_hz"], 144);
  EXPECT_EQ(primary["current_mode"]["orientation"], "landscape");

  EXPECT_EQ(list[1]["state"]["remote"], true);
  EXPECT_EQ(list[1]["state"]["disconnect"], true);
  EXPECT_EQ(list[1]["state"]["active"], false);
  // An unreadable mode becomes an empty object, so a reader can still index current_mode.
  EXPECT_EQ(list[1]["current_mode"], Json::object());

  EXPECT_EQ(list[2]["current_mode"]["orientation"], "portrait");
  EXPECT_EQ(list[2]["current_mode"]["orientation_raw"], 1);
  EXPECT_EQ(list[2]["current_mode"]["y"], -200);
  EXPECT_EQ(list[2]["state"]["mirroring_driver"], true);
  EXPECT_EQ(list[2]["state"]["modes_pruned"], true);

  EXPECT_EQ(display_orientation_name(2), "landscape_flipped");
  EXPECT_EQ(display_orientation_name(3), "portrait_flipped");
  // An orientation without a name comes back as its number in text.
  EXPECT_EQ(display_orientation_name(7), "7");
  // This machine has no display-device call: the stand-in lists nothing.
  EXPECT_TRUE(collect_windows_display_devices().empty());
}

TEST(HardwareInfo, LinuxRecord) {
  QTemporaryDir dir;
  const Json hw = collect_hardware_info(dir.path());
  // A fixed value, so this test passes only on a 64-bit x86 host.
  EXPECT_EQ(hw["machine"], "x86_64");
  EXPECT_EQ(hw["arch"], "64bit");
  EXPECT_FALSE(hw["cpu_name"].get<std::string>().empty());
  EXPECT_GT(hw["cpu_logical_cores"].get<int>(), 0);

  QFile meminfo("/proc/meminfo");
  ASSERT_TRUE(meminfo.open(QIODevice::ReadOnly));
  const QByteArray first = meminfo.readAll().split('\n').value(0);
  ASSERT_TRUE(first.startsWith("MemTotal:"));
  // Skips the nine characters of "MemTotal:" and scales kB to bytes: a line with 16384 kB gives
  // 16384 * 1024 = 16777216.
  EXPECT_EQ(hw["ram_total_bytes"], first.mid(9).simplified().split(' ').value(0).toLongLong() * 1024);

  const Json& disk = hw["disk"];
  EXPECT_EQ(disk["path"], dir.path().toStdString());
  const QStorageInfo storage(dir.path());
  EXPECT_EQ(disk["total_bytes"], storage.bytesTotal());
  // Free space moves while others write; used and free still fit in the total.
  EXPECT_GT(disk["used_bytes"].get<qint64>(), 0);
  EXPECT_LE(disk["used_bytes"].get<qint64>() + disk["free_bytes"].get<qint64>(),
            disk["total_bytes"].get<qint64>());
  EXPECT_TRUE(hw["gpus"].is_array());

  EXPECT_EQ(collect_hardware_info()["disk"]["path"], QDir::homePath().toStdString());
  // A folder that does not exist is named but not measured.
  const Json missing = collect_hardware_info(dir.path() + "/nope")["disk"];
  // The path is the one key left, so the size fields are absent rather than zero.
  EXPECT_EQ(missing.size(), 1u);
}

// Standard output is returned on exit code 0, and error output takes its place when nothing was
// printed there. A non-zero exit, a program that cannot start and a timeout all give empty text,
// so a caller cannot tell them apart.
TEST(HardwareInfo, CommandsAndAdapterListing) {
  EXPECT_EQ(run_diagnostic_command({"bash", "-c", "echo out"}, 2000), "out\n");
  EXPECT_EQ(run_diagnostic_command({"bash", "-c", "echo err >&2"}, 2000), "err\n");
  EXPECT_EQ(run_diagnostic_command({"bash", "-c", "echo out; exit 3"}, 2000), "");
  EXPECT_EQ(run_diagnostic_command({"no-such-program-here"}, 2000), "");
  // The sleep would take five seconds but the limit is 200 ms, so the command is given up.
  EXPECT_EQ(run_diagnostic_command({"sleep", "5"}, 200), "");
  // Blank lines are dropped and the rest trimmed, leaving two adapters from three lines.
  EXPECT_EQ(gpus_from_listing(
                "00:02.0 VGA compatible controller: Intel UHD\n\n  01:00.0 3D controller: NVIDIA  \n"),
            Json::parse(R"([{"name":"00:02.0 VGA compatible controller: Intel UHD"},)"
                        R"({"name":"01:00.0 3D controller: NVIDIA"}])"));
}

}  // namespace diagnosis_utils_test
}  // namespace vantrel
