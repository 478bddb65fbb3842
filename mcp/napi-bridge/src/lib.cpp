// The addon's whole surface towards the host: four functions on its exports.

#include <node_api.h>

#include <array>
#include <stdexcept>

#include "environment.hpp"
#include "host.hpp"
#include "lifecycle.hpp"

namespace sidlow {
namespace {

// A type of its own lets guarded answer a wrong argument with a TypeError and other failures with
// a plain Error.
struct ArgumentError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// The arguments of a call. One that is missing is `undefined`.
class Arguments {
public:
  Arguments(napi_env env, napi_callback_info call) : env_(env) {
    // Passes the capacity in. The host fills slots without an argument with `undefined`, and
    // leaves out arguments beyond the sixth.
    auto count = values_.size();
    napi_get_cb_info(env, call, &count, values_.data(), nullptr, nullptr);
  }

  [[nodiscard]] std::string text(std::size_t index) const {
    std::size_t length = 0;
    // Without a buffer this call only measures, in bytes and without the terminator: "é" gives 2.
    // It fails for a value that is not a string, and the message then counts from 1, so index 0 is
    // "Argument 1".
    if (napi_get_value_string_utf8(env_, values_.at(index), nullptr, 0, &length) != napi_ok) {
      throw ArgumentError(fmt::format("Argument {} must be a string", index + 1));
    }
    std::string text(length, '\0');
    // The host also writes a terminating null, hence length + 1; it lands on the string's own
    // terminator.
    napi_get_value_string_utf8(env_, values_.at(index), text.data(), length + 1, &length);
    return text;
  }

  [[nodiscard]] std::optional<std::string> optional_text(std::size_t index) const {
    // The starting value makes a failed type query count as an absent argument.
    napi_valuetype type = napi_undefined;
    napi_typeof(env_, values_.at(index), &type);
    if (type == napi_undefined || type == napi_null) return std::nullopt;
    return text(index);
  }

private:
  napi_env env_;
  std::array<napi_value, 6> values_{};
};

// The shared path of the calls that return a promise. The refresh happens on the host's thread,
// before the task is spawned.
napi_value start(napi_env env, Task<Settlement> task) {
  env::refresh();
  return Host::of(env)->promise(env, std::move(task));
}

napi_value js_init(napi_env env, const Arguments& args) {
  // Braces evaluate from left to right, so the first bad argument is the one reported. The first
  // three are required; the others may be `undefined` or null.
  Settings settings{args.text(0),          args.text(1),          args.text(2),
                    args.optional_text(3), args.optional_text(4), args.optional_text(5)};
  return start(env, init(Host::of(env), std::move(settings)));
}

napi_value js_stop(napi_env env, const Arguments& /*args*/) {
  return start(env, stop());
}

napi_value js_call_tool(napi_env env, const Arguments& args) {
  // Read in a statement of its own, because the order in which call arguments are evaluated is
  // unspecified. A bad name is thus reported before a bad second argument.
  auto name = args.text(0);
  return start(env, call_tool(std::move(name), args.text(1)));
}

napi_value js_list_tools(napi_env env, const Arguments& /*args*/) {
  // Answers at once with a string instead of a promise, so a failure is thrown rather than
  // rejected.
  const auto catalogue = list_tools();
  if (catalogue) return make_string(env, *catalogue);
  // This only marks an exception as pending; the C++ code runs on and has to return by itself.
  napi_throw(env, make_error(env, catalogue.error().text()));
  return nullptr;
}

/// Turns the exceptions of `body` into JavaScript's, since none may reach the host.
template <class Body>
napi_value guarded(napi_env env, Body body) noexcept {
  // The derived type has to be caught first, or the handler for std::exception would take it too.
  try {
    return body();
  } catch (const ArgumentError& error) {
    napi_throw_type_error(env, nullptr, error.what());
  } catch (const std::exception& error) {
    napi_throw_error(env, nullptr, error.what());
  }
  return nullptr;
}

// Taking the function as a template argument yields a plain function pointer for each export, with
// no data to carry. The arguments are read inside the guarded body, so their exceptions are turned
// into JavaScript's too.
template <napi_value (*function)(napi_env, const Arguments&)>
napi_value callback(napi_env env, napi_callback_info call) {
  return guarded(env, [&] { return function(env, Arguments(env, call)); });
}

// The internal name appears only in the message for a failed registration.
struct Export {
  const char* name;
  const char* internal_name;
  napi_callback function;
};

constexpr auto exported = std::to_array<Export>({
    {"init", "init", callback<js_init>},
    {"stop", "stop", callback<js_stop>},
    {"callTool", "call_tool", callback<js_call_tool>},
    {"listTools", "list_tools", callback<js_list_tools>},
});

napi_value register_module(napi_env env, napi_value exports) {
  start_runtime();
  // Comes before the exports, since their functions look up the Host through the environment. A
  // failure here makes loading the addon throw.
  if (Host::attach(env) != napi_ok) throw std::runtime_error("Failed to attach to the host");
  for (const auto& [name, internal_name, function] : exported) {
    napi_value value = nullptr;
    if (napi_create_function(env, name, NAPI_AUTO_LENGTH, function, nullptr, &value) != napi_ok ||
        napi_set_named_property(env, exports, name, value) != napi_ok) {
      throw std::runtime_error(fmt::format("Failed to register function `{}`", internal_name));
    }
  }
  return exports;
}

}  // namespace
}  // namespace sidlow

// The macro declares `env` and `exports`. After a failure the result is null and the JavaScript
// exception is pending.
NAPI_MODULE_INIT() {
  return sidlow::guarded(env, [&] { return sidlow::register_module(env, exports); });
}
