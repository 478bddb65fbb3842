// The chat operation for models that write their calls as text, with one second chance for the
// two mistakes that they are prone to.

import { sleep } from '../util.mjs';
import { ask } from './ask.mjs';
import { assistantMessage, textOf, toolNamesOf, userMessage } from './messages.mjs';
import { toTextConversation } from './qwen-prompt.mjs';
import { parseToolCallsFromText } from './text-calls.mjs';

/** @import { Chat, ChatResponse, Complete, Message } from './messages.mjs' */

const SENDS = 4;
const RESEND_DELAY_MS = 2000;
const SWIPE_HINT =
  '[提示] 你正在使用 swipe 操作。如果你的目的是启动应用，请调用 startApp 工具，禁止使用 swipe 在桌面查找并点击应用图标。';

/**
 * @param {{model: string}} settings
 * @param {Complete} complete
 * @returns {Chat}
 */
export function qwenChat({ model }, complete, resendDelayMs = RESEND_DELAY_MS) {
  return async (conversation, tools, toolChoice, context) => {
    /** @param {Message[]} messages */
    const send = (messages) => ask(complete, { model, messages }, context);

    const messages = tools ? toTextConversation(conversation, tools, toolChoice) : conversation;
    let { response, answer } = await send(messages);
    for (let attempt = 1; !answer; attempt++) {
      logEmptyResponse(response, attempt);
      if (attempt === SENDS) throw new Error('No message in response after retries');
      await sleep(attempt * resendDelayMs, context.signal);
      ({ response, answer } = await send(messages));
    }

    const toolNames = toolNamesOf(tools ?? []);
    const text = textOf(answer.content);
    const correction = tools && correctionFor(text, toolNames, messages);
    if (correction) {
      const second = await send([...messages, assistantMessage(text), userMessage(correction)]);
      answer = second.answer ?? answer;
    }
    return withCallsFromText(answer, toolNames);
  };
}

/**
 * @param {ChatResponse} response
 * @param {number} attempt
 */
function logEmptyResponse(response, attempt) {
  const { choices, usage } = response ?? {};
  console.log(
    `API返回空message (attempt ${attempt}/${SENDS}), finish_reason: ${choices?.[0]?.finish_reason}, usage: ${JSON.stringify(usage)}, choices长度: ${choices?.length}`,
  );
}

/**
 * What to tell a model that opens with a swipe, or calls only tools that do not exist.
 * @param {string} text Its answer.
 * @param {string[]} toolNames
 * @param {Message[]} messages What it was sent.
 */
function correctionFor(text, toolNames, messages) {
  const parsed = parseToolCallsFromText(text, toolNames);
  if (!parsed) return undefined;
  if ('unknownNames' in parsed) {
    const wrong = parsed.unknownNames.join(', ');
    console.log(`工具名非法: [${wrong}]，追加纠错消息后重试`);
    return `[工具调用错误] 你调用了不存在的工具: [${wrong}]。可用工具为: [${toolNames.join(', ')}]，请重新调用正确的工具。`;
  }
  const isFirstAnswer = !messages.some(({ role }) => role === 'assistant');
  if (!isFirstAnswer || parsed.calls[0].function.name !== 'swipe') return undefined;
  console.log('[qwen25VL] 首次操作为 swipe 而非 startApp，注入纠错消息后重试');
  return SWIPE_HINT;
}

/**
 * @param {Message} answer
 * @param {string[]} toolNames
 * @returns {Message}
 */
function withCallsFromText(answer, toolNames) {
  const parsed = parseToolCallsFromText(textOf(answer.content), toolNames);
  if (parsed && 'calls' in parsed) {
    return { role: 'assistant', content: parsed.content, tool_calls: parsed.calls, refusal: null };
  }
  const { tool_calls, ...withoutCalls } = answer;
  return tool_calls?.length ? answer : withoutCalls;
}
