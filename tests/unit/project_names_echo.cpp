// Reads a JSON array of texts from a file and prints, for each, the bundle name and the target
// names that the project readers pick out of it. A node test compares them with the json5 package.

#include <cstdio>

#include "files.hpp"
#include "json.hpp"
#include "project/names.hpp"

int main(int /*argc*/, char** argv) {
  using namespace sidlow;
  const auto texts = parse_json(files::read_text(argv[1]).value()).value();
  auto results = Json::array();
  for (const auto& each : texts) {
    const auto text = each.get<std::string>();
    const auto name = find_bundle_name(text);
    results.push_back(
        {{"bundleName", name ? Json(*name) : Json()}, {"targets", find_target_names(text)}});
  }
  std::puts(to_compact(results).c_str());
}
