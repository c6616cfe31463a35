/*
 * Provides one shared enumerator that reports no device and no mode, so a caller counting up from
 * index 0 stops at once; the reference stays valid until static destruction.
 */
#include "platform/display_devices.h"

namespace vantrel::platform {
namespace display_devices_cpp {

class NoDisplayDevices final : public DisplayDeviceEnumerator {
 public:
  std::optional<DisplayDevice> device(int) const override { return std::nullopt; }
  std::optional<DisplayMode> current_mode(const std::string&) const override { return std::nullopt; }
};

}  // namespace display_devices_cpp

const DisplayDeviceEnumerator& system_display_devices() {
  static const display_devices_cpp::NoDisplayDevices none;
  return none;
}

}  // namespace vantrel::platform
