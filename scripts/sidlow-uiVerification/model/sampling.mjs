// Stands in for the chat-completions client when the MCP client lends its own model: requests go
// out as "sampling/createMessage", converted in both directions.

import { randomUUID } from 'node:crypto';
import { argumentsOf, textOf, toolCall } from './messages.mjs';

/** @import { McpStdioServer } from '../mcp/server.mjs' */
/** @import { ChatRequest, Complete, ContentPart, Message, ToolChoice } from './messages.mjs' */

/**
 * @typedef {{type: 'text', text: string}
 *   | {type: 'tool_use', id: string, name: string, input: object}
 *   | {type: 'image' | 'audio' | 'tool_result'}} Block
 * @typedef {{model: string, content: Block | Block[], stopReason?: string}} SamplingResult
 */

const DEFAULT_MAX_TOKENS = 4096;
const FINISH_REASONS = new Map([
  ['maxTokens', 'length'],
  ['toolUse', 'tool_calls'],
]);

export class SamplingOpenAI {
  /** @param {McpStdioServer} server */
  constructor(server) {
    /** @type {Complete} */
    const create = async (request, { signal }) => {
      const result = await server.sendRequest('sampling/createMessage', toParams(request), signal);
      return toResponse(/** @type {SamplingResult} */ (result));
    };
    this.chat = { completions: { create } };
  }
}

/** @param {Message} message */
const isInstruction = ({ role }) => role === 'system' || role === 'developer';

/** @param {string} text */
const textBlock = (text) => ({ type: 'text', text });

/**
 * Members left undefined are not sent.
 * @param {ChatRequest} request
 */
export function toParams(request) {
  const { model, messages, tools, tool_choice, temperature, stop } = request;
  const instructions = messages.filter(isInstruction).map(({ content }) => textOf(content));
  return {
    messages: messages.filter((message) => !isInstruction(message)).map(toSamplingMessage),
    systemPrompt: instructions.filter(Boolean).join('\n\n') || undefined,
    maxTokens: request.max_completion_tokens ?? request.max_tokens ?? DEFAULT_MAX_TOKENS,
    includeContext: 'none',
    temperature,
    stopSequences: typeof stop === 'string' ? [stop] : stop,
    modelPreferences: model ? { hints: [{ name: model }] } : undefined,
    tools: tools?.map(({ function: { name, description, parameters } }) => ({
      name,
      description,
      inputSchema: { type: 'object', ...parameters },
    })),
    toolChoice: tool_choice && { mode: toMode(tool_choice) },
  };
}

/** @param {ToolChoice} choice */
function toMode(choice) {
  if (typeof choice === 'string') return choice;
  return choice.type === 'allowed_tools' ? 'auto' : 'required';
}

/** @param {Message} message */
function toSamplingMessage({ role, content, tool_calls = [], tool_call_id }) {
  const text = textOf(content);
  if (role === 'tool') {
    const result = { type: 'tool_result', toolUseId: tool_call_id, content: [textBlock(text)] };
    return { role: 'user', content: [result] };
  }
  if (role === 'user') {
    return { role, content: Array.isArray(content) ? content.map(toBlock) : [textBlock(text)] };
  }
  const uses = tool_calls.map(({ id, function: call }) => ({
    type: 'tool_use',
    id,
    name: call.name,
    input: argumentsOf(call),
  }));
  return { role, content: text ? [textBlock(text), ...uses] : uses };
}

/** @param {ContentPart} part */
function toBlock(part) {
  if (part.type === 'text') return textBlock(part.text);
  if (part.type !== 'image_url') {
    throw new Error(`${part.type} content part is not supported by MCP sampling`);
  }
  const { url } = part.image_url;
  const head = /^data:([^;,]+);base64,/.exec(url);
  if (!head) throw new Error('non-data-URI image_url is not supported by MCP sampling');
  return { type: 'image', data: url.slice(head[0].length), mimeType: head[1] };
}

/** @param {SamplingResult} result */
export function toResponse({ model, content, stopReason = '' }) {
  let text = '';
  const calls = [];
  for (const block of [content].flat()) {
    if (block.type === 'text') text += block.text;
    else if (block.type === 'tool_use') calls.push(toolCall(block.id, block.name, block.input));
    else throw new Error(`sampling returned unsupported content block of type "${block.type}"`);
  }
  /** @type {Message} */
  const message = { role: 'assistant', content: text || null, refusal: null };
  if (calls.length > 0) message.tool_calls = calls;
  return {
    id: `sampling-${randomUUID()}`,
    object: 'chat.completion',
    created: Math.floor(Date.now() / 1000),
    model,
    choices: [
      {
        index: 0,
        message,
        finish_reason: FINISH_REASONS.get(stopReason) ?? 'stop',
        logprobs: null,
      },
    ],
  };
}
