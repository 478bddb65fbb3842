// Reads a JSON array of JSON5 texts from a file and prints what our reader makes of each:
// `[value]`, or `[]` when it refuses the text. A node test compares that with the json5 package.

#include <cstdio>

#include "files.hpp"
#include "json5.hpp"

int main(int /*argc*/, char** argv) {
  using namespace sidlow;
  const auto texts = parse_json(files::read_text(argv[1]).value()).value();
  auto results = Json::array();
  for (const auto& text : texts) {
    const auto value = parse_json5_value(text.get<std::string>());
    results.push_back(value ? Json::array({*value}) : Json::array());
  }
  std::puts(to_compact(results).c_str());
}
