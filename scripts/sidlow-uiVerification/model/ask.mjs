// One request of either chat operation, with its duration and its cost in the log.

import { bracketsOf } from '../../shared/json-text.mjs';
import { asList, asObject, isText } from '../../shared/values.mjs';
import { answerOf, textOf } from './messages.mjs';

/** @import { Context } from '../mcp/server.mjs' */
/** @import { ChatRequest, ChatResponse, Complete } from './messages.mjs' */

/** Real answers nest a few levels. Much deeper ones could not be logged or passed on. */
const MAX_NESTING = 1000;

/**
 * @param {Complete} complete
 * @param {ChatRequest} request
 * @param {Context} context
 */
export async function ask(complete, request, context) {
  const started = Date.now();
  const response = await complete(request, context);
  console.log(`API调用耗时: ${(Date.now() - started) / 1000} 秒`);
  if (isNestedTooDeeply(response)) {
    throw new Error(`The model's answer is nested more than ${MAX_NESTING} levels deep`);
  }

  const answer = answerOf(response);
  if (answer) {
    const { prompt_tokens, completion_tokens, total_tokens } = response?.usage ?? {};
    console.log(
      `Prompt tokens: ${prompt_tokens}, Completion tokens: ${completion_tokens}, Total tokens: ${total_tokens}`,
    );
  }
  return { response, answer };
}

/**
 * Looks at the response, and at the texts of its answer that may hold JSON: what the model said,
 * where it may have written a call, and the arguments of its calls.
 * @param {ChatResponse} response
 */
function isNestedTooDeeply(response) {
  const answer = answerOf(response);
  const calls = asList(answer?.tool_calls).map((call) => asObject(asObject(call).function));
  const texts = [textOf(answer?.content), ...calls.map((call) => call.arguments)].filter(isText);
  return (
    nestingOf(response) > MAX_NESTING || texts.some((text) => textNestingOf(text) > MAX_NESTING)
  );
}

/**
 * How many arrays and objects deep a value goes, found without recursion.
 * @param {unknown} value
 */
function nestingOf(value) {
  let deepest = 0;
  /** @type {[unknown, number][]} */
  const pending = [[value, 1]];
  for (let next = pending.pop(); next; next = pending.pop()) {
    const [each, depth] = next;
    if (typeof each !== 'object' || each === null) continue;
    deepest = Math.max(deepest, depth);
    for (const member of Object.values(each)) pending.push([member, depth + 1]);
  }
  return deepest;
}

/**
 * The same for the JSON in a text, which need not parse.
 * @param {string} text
 */
function textNestingOf(text) {
  let deepest = 0;
  for (const { depth } of bracketsOf(text)) deepest = Math.max(deepest, depth);
  return deepest;
}
