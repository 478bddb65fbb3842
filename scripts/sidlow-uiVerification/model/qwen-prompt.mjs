// Rewrites a conversation for a model without native function calls: the tools go into the system
// prompt, and earlier calls and their results become plain text.

import {
  argumentsOf,
  assistantMessage,
  systemMessage,
  textOf,
  toolNamesOf,
  userMessage,
} from './messages.mjs';
import { readWrittenCalls } from './text-calls.mjs';

/** @import { FunctionTool, Message, ToolChoice } from './messages.mjs' */

const REPEATS = 5;
const REPEAT_HINT =
  '[系统提示] 相同操作已连续执行5次，界面可能未发生变化，请重新分析当前界面状态，判断测试是否失败或尝试其他操作。';

/**
 * @param {Message[]} messages
 * @param {FunctionTool[]} tools
 * @param {ToolChoice | undefined} toolChoice
 */
export function toTextConversation(messages, tools, toolChoice) {
  const converted = messages.map(toTextMessage);
  const prompt = converted[0]?.role === 'system' ? textOf(converted.shift()?.content) : '';
  converted.unshift(systemMessage(paragraphs(prompt, rulesText(tools, toolChoice))));

  const repeated = repeatedCall(converted);
  if (repeated) {
    console.log(`[qwen25VL] 检测到相同操作连续执行5次: ${repeated}，注入提示消息`);
    converted.push(userMessage(REPEAT_HINT));
  }
  return converted;
}

/** @param {string[]} texts */
const paragraphs = (...texts) => texts.filter(Boolean).join('\n\n');

/** @param {Message} message */
function toTextMessage(message) {
  const text = textOf(message.content);
  if (message.role === 'tool') return userMessage(`[工具执行结果] ${text}`);
  const call = message.tool_calls?.[0];
  if (!call) return message;
  const written = { id: call.id, name: call.function.name, arguments: argumentsOf(call.function) };
  return assistantMessage(paragraphs(text, JSON.stringify({ tool_calls: [written] })));
}

/**
 * The call that the model has made in each of its latest answers, if there is one.
 * @param {Message[]} messages
 */
function repeatedCall(messages) {
  const calls = messages
    .filter(({ role }) => role === 'assistant')
    .slice(-REPEATS)
    .map(({ content }) => readWrittenCalls(textOf(content)).written[0])
    .map((call) => call && `${call.name}:${JSON.stringify(call.arguments)}`);
  return calls.length === REPEATS && new Set(calls).size === 1 ? calls[0] : undefined;
}

/**
 * @param {FunctionTool[]} tools
 * @param {ToolChoice} toolChoice
 */
function rulesText(tools, toolChoice = 'auto') {
  const names = toolNamesOf(tools);
  return [
    '## 工具调用规则（必须严格遵守）',
    `- 只能调用以下工具：[${names.join(', ')}]`,
    '- 禁止调用上述列表之外的任何名称，例如 terminate、finish、end、done。',
    names.includes('startApp') &&
      '- 计划要求启动或打开应用时，必须用给定的 bundleName 调用 startApp，禁止在桌面上通过点击或滑动寻找应用图标。',
    (toolChoice === 'required' || toolChoice === 'auto') &&
      '- 每次回复都必须调用工具，禁止只回复纯文本。',
    '## 输出格式',
    '回复中必须包含且只包含一个 JSON 对象，思考过程可以写在它之前。JSON 的格式为：',
    '{"tool_calls":[{"id":"call_<唯一数字>","name":"<工具名>","arguments":{<参数>}}]}',
    '例如，点击坐标 (500,300) 时回复：',
    '目标按钮位于 (500,300)，需要点击它。',
    '{"tool_calls":[{"id":"call_1","name":"tap","arguments":{"point":[500,300]}}]}',
    '## 可用工具',
    ...tools.flatMap(({ function: { name, description, parameters } }) => [
      `### ${name}`,
      `描述: ${description}`,
      '参数schema:',
      JSON.stringify(parameters, null, 2),
    ]),
  ]
    .filter(Boolean)
    .join('\n');
}
