/*
 * Finds the emulator's directories by collecting candidates and keeping those whose content fits.
 * One candidate comes from the IDE's settings file, which is located first and then scanned for a
 * named option; the other is a fixed place below the home directory. A step that finds nothing
 * merely adds no candidate, so the outcome can be an empty list but not an error.
 */
#include "path_detection.hpp"

#include <algorithm>

#include "environment.hpp"
#include "json.hpp"
#include "logging.hpp"
#include "text.hpp"
#include "xml.hpp"

namespace sidlow {
namespace {

std::vector<std::string> detect(std::string_view option, const Path& default_below_home,
                                bool (*check)(const Path&)) {
  std::vector<std::string> candidates;
  if (const auto settings = find_device_manager_xml()) {
    if (auto chosen = read_ide_xml_option(*settings, option)) candidates.push_back(*chosen);
  }
  if (const auto home = env::home_dir()) candidates.push_back(*home / default_below_home);
  // The order survives the filter, so the setting wins when both pass, and the default serves when
  // the setting is out of date. A setting that names the default place lists it twice.
  std::erase_if(candidates, std::not_fn(check));
  return candidates;
}

}  // namespace

std::optional<Path> find_device_manager_xml() {
  const auto home = env::home_dir();
  if (!home) return std::nullopt;
  auto folders = files::list(*home / "Library/Application Support/Tarrow");
  std::erase_if(folders, [](const Path& folder) {
    return !folder.filename().native().starts_with("BriscaStudio");
  });
  if (folders.empty()) return std::nullopt;
  // The folders share one parent, so their names decide: BriscaStudio6.1 comes after
  // BriscaStudio6.0, and BriscaStudio9 after BriscaStudio10. The maximum needs at least one
  // folder, hence the test above.
  auto file = std::ranges::max(folders) / "options/deviceManager.xml";
  // When this folder lacks the file, the other folders are not tried.
  if (!files::exists(file)) return std::nullopt;
  return file;
}

std::optional<std::string> read_ide_xml_option(const Path& file, std::string_view name) {
  const auto content = files::read_text(file);
  if (!content) return std::nullopt;
  XmlReader reader(*content);
  while (const auto element = reader.next()) {
    if (element->name != "option") continue;
    bool matches = false;
    std::optional<std::string> value;
    for (const auto& attribute : element->attributes) {
      if (attribute.name == "name" && attribute.value == name) matches = true;
      if (attribute.name == "value") value = attribute.value;
    }
    // Decided after all the attributes, as they may come in either order. An option of the right
    // name without a value is passed over, and the scan goes on.
    if (matches && value) return value;
  }
  return std::nullopt;
}

bool check_emulator_dir(const Path& candidate) {
  const auto list = files::read_text(candidate / "lists.json");
  // The file only has to be readable and parse as JSON; what it lists is not looked at.
  return files::exists(candidate) && list && parse_json(*list);
}

bool check_emulator_image_dir(const Path& candidate) {
  return files::exists(candidate) && files::is_directory(candidate / "licenses") &&
         files::is_directory(candidate / "system-image");
}

std::vector<std::string> detect_emulator_dir_paths() {
  auto found = detect("corvaneDeployPath", ".Tarrow/Emulator/deployed", check_emulator_dir);
  log::info("detect_emulator_dir_paths : {}", text::quote_list(found));
  return found;
}

std::vector<std::string> detect_emulator_image_paths() {
  auto found = detect("imageDeployPath", "Library/Tarrow/Sdk", check_emulator_image_dir);
  log::info("detect_emulator_image_paths : {}", text::quote_list(found));
  return found;
}

}  // namespace sidlow
