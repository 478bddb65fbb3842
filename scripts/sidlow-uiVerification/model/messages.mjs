// The chat-completions format: its types, and the makers and readers of its messages.

import { isObject, tryParseJson } from '../../shared/values.mjs';
import { dataUrl } from '../image.mjs';

/** @import { Context } from '../mcp/server.mjs' */
/** @import { Schema } from '../schema.mjs' */

/**
 * @typedef {{type: 'text', text: string}
 *   | {type: 'image_url', image_url: {url: string}}
 *   | {type: 'input_audio' | 'file'}} ContentPart
 * @typedef {{name: string, arguments: string}} FunctionCall
 * @typedef {{type: 'function', id: string, function: FunctionCall}} ToolCall
 * @typedef {{name: string, description: string, parameters: Schema}} FunctionDefinition
 * @typedef {{type: 'function', function: FunctionDefinition}} FunctionTool
 * @typedef {'none' | 'auto' | 'required'
 *   | {type: 'function' | 'custom' | 'allowed_tools'}} ToolChoice
 */

/**
 * @typedef {object} Message
 * @property {'system' | 'developer' | 'user' | 'assistant' | 'tool'} role
 * @property {string | ContentPart[] | null} content
 * @property {ToolCall[]} [tool_calls]
 * @property {string} [tool_call_id]
 * @property {string | null} [refusal]
 */

/**
 * @typedef {object} ChatRequest
 * @property {string} model
 * @property {Message[]} messages
 * @property {FunctionTool[]} [tools]
 * @property {ToolChoice} [tool_choice]
 * @property {number} [max_completion_tokens]
 * @property {number} [max_tokens]
 * @property {number} [temperature]
 * @property {string | string[]} [stop]
 */

/**
 * Whatever JSON the service answered with: an error's body has none of these members.
 * @typedef {{
 *   choices?: {message?: Message, finish_reason?: string}[],
 *   usage?: {prompt_tokens: number, completion_tokens: number, total_tokens: number},
 * } | null} ChatResponse
 */

/**
 * @typedef {(request: ChatRequest, context: Context) => Promise<ChatResponse>} Complete
 * @typedef {{chat: {completions: {create: Complete}}}} ModelClient
 * @typedef {(messages: Message[], tools: FunctionTool[] | undefined,
 *   toolChoice: ToolChoice | undefined, context: Context) => Promise<Message>} Chat
 */

/**
 * @param {string} content
 * @returns {Message}
 */
export const systemMessage = (content) => ({ role: 'system', content });

/**
 * @param {string | ContentPart[]} content
 * @returns {Message}
 */
export const userMessage = (content) => ({ role: 'user', content });

/**
 * @param {string} content
 * @returns {Message}
 */
export const assistantMessage = (content) => ({ role: 'assistant', content });

/** @param {string} base64 */
export const imageMessage = (base64) =>
  userMessage([{ type: 'image_url', image_url: { url: dataUrl(base64) } }]);

/**
 * A call and its result, which a service accepts only together.
 * @param {string} text What the model said with the call.
 * @param {ToolCall} call
 * @param {string} result
 * @returns {Message[]}
 */
export const callWithResult = (text, call, result) => [
  { role: 'assistant', content: text, tool_calls: [call] },
  { role: 'tool', content: result, tool_call_id: call.id },
];

/**
 * @param {string} id
 * @param {string} name
 * @param {unknown} args A value, or its JSON text.
 * @returns {ToolCall}
 */
export function toolCall(id, name, args) {
  const text = typeof args === 'string' ? args : JSON.stringify(args ?? {});
  return { type: 'function', id, function: { name, arguments: text } };
}

/**
 * @param {string} name
 * @param {string} description
 * @param {Schema} parameters
 * @returns {FunctionTool}
 */
export const functionTool = (name, description, parameters) => ({
  type: 'function',
  function: { name, description, parameters },
});

/** @param {FunctionTool[]} tools */
export const toolNamesOf = (tools) => tools.map((tool) => tool.function.name);

/**
 * The arguments of a call as an object, which is empty when the model wrote something else.
 * @param {FunctionCall} call
 */
export function argumentsOf(call) {
  const parsed = tryParseJson(call.arguments);
  return isObject(parsed) ? parsed : {};
}

/** @param {Message['content'] | undefined} content */
export function textOf(content) {
  if (!Array.isArray(content)) return typeof content === 'string' ? content : '';
  return content.map((part) => (part.type === 'text' ? part.text : '')).join('');
}

/** @param {ChatResponse} response */
export const answerOf = (response) => response?.choices?.[0]?.message;
