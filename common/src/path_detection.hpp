// The emulator's directories, from the IDE's settings and from their default places.

#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files.hpp"

namespace sidlow {

/// The settings file of the IDE version whose folder sorts last, byte by byte.
[[nodiscard]] std::optional<Path> find_device_manager_xml();

/// The value of the first `<option name="..." value="...">` of that name, as it is written.
[[nodiscard]] std::optional<std::string> read_ide_xml_option(const Path& file,
                                                             std::string_view name);

/// Whether emulator instances are deployed in this directory.
[[nodiscard]] bool check_emulator_dir(const Path& candidate);

/// Whether this directory is the root of the emulator's system images.
[[nodiscard]] bool check_emulator_image_dir(const Path& candidate);

/// The directories that pass their check, the user's choice before the default.
[[nodiscard]] std::vector<std::string> detect_emulator_dir_paths();
[[nodiscard]] std::vector<std::string> detect_emulator_image_paths();

}  // namespace sidlow
