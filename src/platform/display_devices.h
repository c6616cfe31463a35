#pragma once
// Stand-in for the system's display-device enumeration (the device list and
// each device's current mode). This machine has no such call, so the
// default enumerator lists no device; tests hand in their own.
#include <optional>
#include <string>

namespace vantrel::platform {

struct DisplayDevice {
  std::string device_name;
  std::string device_string;
  unsigned long state_flags = 0;
  std::string device_id;
  std::string device_key;
};

struct DisplayMode {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  int bits_per_pixel = 0;
  int frequency_hz = 0;
  int orientation = 0;
};

inline constexpr unsigned long DISPLAY_DEVICE_ACTIVE = 1;
inline constexpr unsigned long DISPLAY_DEVICE_PRIMARY_DEVICE = 4;
inline constexpr unsigned long DISPLAY_DEVICE_MIRRORING_DRIVER = 8;
inline constexpr unsigned long DISPLAY_DEVICE_DISCONNECT = 33554432;
inline constexpr unsigned long DISPLAY_DEVICE_REMOTE = 67108864;
inline constexpr unsigned long DISPLAY_DEVICE_MODESPRUNED = 134217728;

class DisplayDeviceEnumerator {
 public:
  virtual ~DisplayDeviceEnumerator() = default;
  // The device at `index`, or nothing past the last one.
  virtual std::optional<DisplayDevice> device(int index) const = 0;
  // The device's current mode, or nothing when it cannot be read.
  virtual std::optional<DisplayMode> current_mode(const std::string& device_name) const = 0;
};

// The enumerator of this platform.
const DisplayDeviceEnumerator& system_display_devices();

}  // namespace vantrel::platform
