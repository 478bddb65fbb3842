// What a chat-completions service refuses in a request.

/**
 * @typedef {{type: string, text?: string, image_url?: {url: string}}} Part
 * @typedef {{id: string, type: string, function: {name: string, arguments: string}}} ToolCall
 * @typedef {{role: string, content: string | Part[] | null, tool_calls?: ToolCall[],
 *   tool_call_id?: string}} Message
 * @typedef {{type: string, function: {name: string, parameters: {type: string}}}} Tool
 * @typedef {{model: string, messages: Message[], tools?: Tool[], tool_choice?: unknown}} Body
 */

const ROLES = ['system', 'developer', 'user', 'assistant', 'tool'];
const PICTURE_URL = /^data:image\/(?:png;base64,iVBORw|jpeg;base64,\/9j\/)[A-Za-z\d+/]*={0,2}$/;

/**
 * @param {unknown} condition
 * @param {string} complaint
 */
function demand(condition, complaint) {
  if (!condition) throw new Error(complaint);
}

/** @param {unknown} value */
const isText = (value) => typeof value === 'string';

/**
 * Throws what is wrong with a request.
 * @param {Body} body
 */
export function checkRequest({ model, messages, tools, tool_choice }) {
  demand(isText(model) && model, 'a model must be named');
  demand(messages?.length > 0, 'messages must not be empty');
  demand(tools === undefined || tools.length > 0, 'tools must not be empty');
  demand(tool_choice === undefined || tools, 'tool_choice needs tools');
  for (const tool of tools ?? []) {
    demand(tool.type === 'function' && isText(tool.function?.name), 'a tool must be a function');
    demand(tool.function.parameters?.type === 'object', 'parameters must describe an object');
  }

  /** @type {Set<string | undefined>} */
  let unanswered = new Set();
  for (const message of messages) {
    checkMessage(message);
    if (message.role === 'tool') {
      demand(unanswered.delete(message.tool_call_id), 'a tool message must follow its call');
    } else {
      demand(unanswered.size === 0, 'a call must be followed by its tool message');
      unanswered = new Set(message.tool_calls?.map(({ id }) => id));
    }
  }
  demand(unanswered.size === 0, 'a call must be followed by its tool message');
}

/** @param {Message} message */
function checkMessage({ role, content, tool_calls }) {
  demand(ROLES.includes(role), `unknown role "${role}"`);
  if (Array.isArray(content)) {
    demand(content.length > 0, 'content must not be an empty list');
    for (const { type, text, image_url } of content) {
      if (type === 'text') demand(isText(text), 'a text part needs text');
      else demand(role === 'user' && PICTURE_URL.test(image_url?.url ?? ''), 'invalid image');
    }
  } else {
    demand(isText(content) || tool_calls, 'a message needs content');
  }
  if (!tool_calls) return;
  demand(role === 'assistant' && tool_calls.length > 0, 'invalid tool_calls');
  for (const { id, type, function: call } of tool_calls) {
    demand(isText(id) && id && type === 'function', 'a call needs an id and a type');
    demand(isText(call?.name) && isText(call.arguments), 'a call needs a name and arguments');
  }
}
