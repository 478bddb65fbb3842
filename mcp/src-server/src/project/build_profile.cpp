#include "project/build_profile.hpp"

#include <cstdint>

#include "json5.hpp"

namespace sidlow {
namespace {

/// Reads a JSON value into the records, and keeps the first fault that it meets.
class RecordReader {
public:
  Result<BuildProfile> profile(const Json& value) && {
    BuildProfile result;
    read(value, result);
    if (fault_) return tl::unexpected(*fault_);
    return result;
  }

private:
  enum class Presence : std::uint8_t { Required, Optional };

  void refuse(const tl::unexpected<std::string>& fault) {
    if (!fault_) fault_ = fault.value();
  }

  template <class T>
  void field(const Json& record, std::string_view name, T& target,
             Presence presence = Presence::Optional) {
    if (!record.is_object()) {
      refuse(invalid_type(record, "a map"));
    } else if (!record.contains(name)) {
      if (presence == Presence::Required) refuse(fail("missing field `{}`", name));
    } else if (member(record, name).is_discarded()) {
      refuse(fail("duplicate field `{}`", name));
    } else {
      read(member(record, name), target);
    }
  }

  void read(const Json& value, std::string& target) {
    if (value.is_string()) {
      value.get_to(target);
    } else {
      refuse(invalid_type(value, "a string"));
    }
  }

  void read(const Json& value, bool& target) {
    if (value.is_boolean()) {
      value.get_to(target);
    } else {
      refuse(invalid_type(value, "a boolean"));
    }
  }

  template <class T>
  void read(const Json& value, std::optional<T>& target) {
    if (!value.is_null()) read(value, target.emplace());
  }

  template <class T>
  void read(const Json& value, std::vector<T>& target) {
    if (!value.is_array()) refuse(invalid_type(value, "a sequence"));
    for (auto element = value.begin(); !fault_ && element != value.end(); ++element) {
      read(*element, target.emplace_back());
    }
  }

  void read(const Json& value, DependencyInfo& target) {
    field(value, "name", target.name, Presence::Required);
    field(value, "path", target.path);
  }

  void read(const Json& value, ModuleInfo& target) {
    field(value, "name", target.name, Presence::Required);
    field(value, "srcPath", target.src_path, Presence::Required);
    field(value, "type", target.module_type);
    field(value, "dependencies", target.dependencies);
    field(value, "dependentModules", target.dependent_modules);
  }

  void read(const Json& value, BuildOption& target) {
    field(value, "debuggable", target.debuggable);
  }

  void read(const Json& value, BuildMode& target) {
    field(value, "name", target.name, Presence::Required);
    field(value, "buildOption", target.build_option);
  }

  void read(const Json& value, BuildProfileApp& target) {
    field(value, "buildModeSet", target.build_modes);
  }

  void read(const Json& value, BuildProfile& target) {
    field(value, "app", target.app);
    field(value, "modules", target.modules, Presence::Required);
  }

  std::optional<std::string> fault_;
};

}  // namespace

Result<BuildProfile> parse_build_profile(std::string_view text) {
  const auto value = parse_json5_value(text, Repeated::Discard);
  if (!value) return pass_on(value);
  return RecordReader().profile(*value);
}

ServerResult<BuildProfile> read_build_profile(const Path& root) {
  const auto file = root / "build-profile.json5";
  if (!files::exists(file)) {
    return fail("未找到 build-profile.json5，请确认项目路径是否正确：{}", root);
  }
  const auto text = files::read_text(file);
  if (!text) return fail("读取 build-profile.json5 失败: {}", text.error());
  auto profile = parse_build_profile(*text);
  if (!profile) return fail("解析 build-profile.json5 失败: {}", profile.error());
  return std::move(*profile);
}

}  // namespace sidlow
