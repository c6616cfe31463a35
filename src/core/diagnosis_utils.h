#pragma once
// Best-effort machine facts for support: processor, memory, disk, graphics
// adapters and display devices. Nothing here fails; what cannot be gathered
// is empty, null or left out.
#include <QStringList>

#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace vantrel {
namespace platform {
class DisplayDeviceEnumerator;
struct DisplayDevice;
struct DisplayMode;
}  // namespace platform

// `machine`, `arch`, `cpu_name`, `cpu_logical_cores`, `ram_total_bytes`,
// `disk` (of `folder`, else the home folder) and `gpus`.
Json collect_hardware_info(const QString& folder);
Json collect_hardware_info();

// One entry per display device the enumerator lists, in its order.
Json collect_windows_display_devices(const platform::DisplayDeviceEnumerator& devices);
Json collect_windows_display_devices();

Json display_device_entry(const platform::DisplayDevice& device,
                          const std::optional<platform::DisplayMode>& mode);
// "landscape", "portrait", "landscape_flipped", "portrait_flipped", else the number.
std::string display_orientation_name(int orientation);

// Standard output, else error output; "" when the command cannot start,
// fails or runs past `timeout_ms`.
std::string run_diagnostic_command(const QStringList& args, int timeout_ms);

// One adapter entry (`name`) per non-empty line of the adapter listing.
Json gpus_from_listing(std::string_view output);

}  // namespace vantrel
