#include "ui_action/input_command.hpp"

#include "emulator/device_choice.hpp"
#include "emulator/xabo.hpp"
#include "text.hpp"

namespace sidlow {
namespace {

constexpr std::int32_t default_velocity = 600;

InputCommand ui_input(const char* action) {
  return {UitestCommand().word("uiInput").word(action), action};
}

Result<InputCommand> click(const UiActionRequest& request) {
  if (!request.x || !request.y) return fail("click 操作需要 x 和 y 参数");
  auto input = ui_input("click");
  input.command.number(*request.x).number(*request.y);
  return input;
}

InputCommand fling(const UiActionRequest& request) {
  auto input = ui_input("dircFling");
  input.command.number(request.direction.value_or(0));
  // The values go by position, so a step length needs a velocity before it.
  if (request.velocity || request.step_length) {
    input.command.number(request.velocity.value_or(default_velocity));
  }
  if (request.step_length) input.command.number(*request.step_length);
  return input;
}

Result<InputCommand> input_text(const UiActionRequest& request) {
  if (!request.x || !request.y || !request.text) {
    return fail("inputText 操作需要 x、y 和 text 参数");
  }
  auto input = ui_input("inputText");
  input.command.number(*request.x).number(*request.y).value(*request.text);
  return input;
}

Result<InputCommand> key_event(const UiActionRequest& request) {
  if (!request.key1) return fail("keyEvent 操作需要 key1 参数");
  auto command = ui_input("keyEvent").command;
  command.value(text::trim(*request.key1));
  for (const auto& further : {request.key2.value_or(""), request.key3.value_or("")}) {
    if (const auto key = text::trim(further); !key.empty()) command.value(key);
  }
  return InputCommand{std::move(command), std::nullopt};
}

}  // namespace

RequestTable UiActionRequest::table() {
  return {
      "UiActionRequest",
      {
          {"actionType", &action_type,
           "操作类型:click/directionalFling/inputText/keyEvent/screenshot"},
          {"x", &x, "(click/inputText 需要）点击或输入框的 x 坐标点."},
          {"y", &y, "(click/inputText 需要）点击或输入框的 y 坐标点."},
          {"text", &text, "(inputText 需要）输入文本内容."},
          {"direction", &direction,
           "(directionalFling 需要）滑动方向:0=向左,1=向右,2=向上,3=向下.默认值:0."},
          {"velocity", &velocity,
           "(directionalFling 可选)滑动速度，单位:px/s,取值范围:200-40000.默认值:600."},
          {"stepLength", &step_length, "(directionalFling 可选）滑动步长，单位:px."},
          {"key1", &key1,
           "(keyEvent 需要)实体按键对应ID,取值范围:Back、Home、Power、或KeyCode键码值."},
          {"key2", &key2, "(keyEvent 可选)第二个按键ID(组合键）."},
          {"key3", &key3, "(keyEvent 可选)第三个按键ID(组合键）."},
          {"savePath", &save_path,
           "(screenshot 可选)设备上的保存路径，如 /data/local/tmp/screenshot.png。"
           "如果不指定,将使用时间戳自动生成文件名。"},
          {"displayId", &display_id,
           "(screenshot 可选)显示ID,用于多屏设备指定截图的屏幕,非多屏设备无需填写。"},
          {"localPath", &local_path,
           R"((screenshot 可选)本地电脑保存路径，如 D:\screenshots\1.png。)"
           "相对路径相对于当前工作目录解析。"
           "如果不提供,截图将自动保存到当前工作目录下的 ./screenshot/ 文件夹。"},
          {"kest", &kest, kest_description},
      },
  };
}

UitestCommand& UitestCommand::word(std::string_view fixed) {
  return add(std::string(fixed), fixed);
}

UitestCommand& UitestCommand::number(std::int32_t value) {
  return word(std::to_string(value));
}

UitestCommand& UitestCommand::value(std::string_view text) {
  return add(quote_for_device(text), text);
}

UitestCommand& UitestCommand::add(std::string arg, std::string_view shown) {
  args_.push_back(std::move(arg));
  shown_.append(" ").append(shown);
  return *this;
}

Result<InputCommand> input_command(const UiActionRequest& request) {
  const auto action = text::to_lower(request.action_type);
  if (action == "click") return click(request);
  if (action == "directionalfling") return fling(request);
  if (action == "inputtext") return input_text(request);
  if (action == "keyevent") return key_event(request);
  return fail(
      "不支持的 actionType: {}，仅支持 click、directionalFling、inputText、keyEvent 或 screenshot",
      request.action_type);
}

std::string failure_answer(std::string_view error) {
  return to_compact(OrderedJson{{"success", false}, {"error", error}});
}

}  // namespace sidlow
