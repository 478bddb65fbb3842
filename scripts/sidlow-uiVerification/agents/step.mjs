// The step that every agent takes: ask the model until it makes a valid call of one of its tools.

import { messageOf } from '../../shared/values.mjs';
import { getConfig } from '../config.mjs';
import {
  assistantMessage,
  callWithResult,
  textOf,
  toolNamesOf,
  userMessage,
} from '../model/messages.mjs';
import { extractToolCallFromContent } from '../model/text-calls.mjs';
import { currentRole } from '../recording.mjs';
import { compileValidator } from '../schema.mjs';

/** @import { Context } from '../mcp/server.mjs' */
/** @import { FunctionCall, FunctionTool, Message, ToolCall } from '../model/messages.mjs' */

/** @typedef {{name: string, arguments: Record<string, unknown>}} ParsedCall */

/**
 * @typedef {object} StepOptions
 * @property {number} [retry] How often the model is asked at most.
 * @property {string} [messageWhenNoToolCall] Without it, an answer with no call ends the step.
 * @property {(call: ParsedCall) => string | undefined} [checkFunction] Says why a call is refused.
 */

/**
 * @typedef {{result: Message} & ({toolCall: ToolCall, parsedToolCall: ParsedCall}
 *   | {toolCall: null, parsedToolCall: null})} StepResult
 */

const DEFAULT_ATTEMPTS = 3;

export const NO_RESULT_CALL = '未使用工具返回结果，请重试';

export class ToolCallValidator {
  /** @param {FunctionTool[]} schemas */
  constructor(schemas) {
    this.schemas = schemas;
    this.validators = new Map(
      schemas.map((tool) => [tool.function.name, compileValidator(tool.function.parameters)]),
    );
  }

  /**
   * @param {FunctionCall} call
   * @returns {ParsedCall}
   */
  validate({ name, arguments: text }) {
    const validate = this.validators.get(name);
    if (!validate) throw new Error(`未找到名为 ${name} 的工具定义`);
    const args = JSON.parse(text);
    const complaint = validate(args);
    if (complaint) throw new Error(complaint);
    return { name, arguments: args };
  }
}

/**
 * @param {FunctionTool[]} tools
 * @param {ToolCallValidator} validator
 * @param {Message[]} conversation
 * @param {Context} context
 * @param {StepOptions} options
 * @returns {Promise<StepResult>}
 */
export async function runAgentStep(tools, validator, conversation, context, options) {
  const { retry = DEFAULT_ATTEMPTS, messageWhenNoToolCall, checkFunction } = options;
  const role = currentRole();
  const messages = [...conversation];

  for (let attempt = 1; ; attempt++) {
    console.log(`[${role}] attempt ${attempt}`);
    const result = await getConfig().chat(messages, tools, undefined, context);
    console.log(`[${role}] answer: ${JSON.stringify(result)}`);
    const text = textOf(result.content);
    const toolCall = result.tool_calls?.[0] ?? extractToolCallFromContent(text, toolNamesOf(tools));

    if (toolCall) {
      if (toolCall.type !== 'function' || !toolCall.function) {
        throw new Error('Tool call is not a function');
      }
      try {
        const parsedToolCall = validator.validate(toolCall.function);
        const refusal = checkFunction?.(parsedToolCall);
        if (refusal) throw new Error(refusal);
        return { result, toolCall, parsedToolCall };
      } catch (error) {
        console.log(`[${role}] invalid tool call: ${messageOf(error)}`);
        messages.push(...callWithResult(text, toolCall, messageOf(error)));
      }
    } else if (messageWhenNoToolCall) {
      messages.push(assistantMessage(text), userMessage(messageWhenNoToolCall));
    }

    const asksAgain = attempt < retry && (toolCall || messageWhenNoToolCall);
    if (!asksAgain) return { result, toolCall: null, parsedToolCall: null };
  }
}

/**
 * The step of an agent that answers through a single tool.
 * @param {FunctionTool} tool
 * @param {Message[]} messages
 * @param {Context} context
 * @param {string} messageWhenNoToolCall
 */
export function runSingleToolStep(tool, messages, context, messageWhenNoToolCall) {
  const validator = new ToolCallValidator([tool]);
  return runAgentStep([tool], validator, messages, context, { messageWhenNoToolCall });
}
