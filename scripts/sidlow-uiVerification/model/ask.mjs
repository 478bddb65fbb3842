// One request of either chat operation, with its duration and its cost in the log.

import { answerOf } from './messages.mjs';

/** @import { Context } from '../mcp/server.mjs' */
/** @import { ChatRequest, Complete } from './messages.mjs' */

/**
 * @param {Complete} complete
 * @param {ChatRequest} request
 * @param {Context} context
 */
export async function ask(complete, request, context) {
  const started = Date.now();
  const response = await complete(request, context);
  console.log(`API调用耗时: ${(Date.now() - started) / 1000} 秒`);

  const answer = answerOf(response);
  if (answer) {
    const { prompt_tokens, completion_tokens, total_tokens } = response?.usage ?? {};
    console.log(
      `Prompt tokens: ${prompt_tokens}, Completion tokens: ${completion_tokens}, Total tokens: ${total_tokens}`,
    );
  }
  return { response, answer };
}
