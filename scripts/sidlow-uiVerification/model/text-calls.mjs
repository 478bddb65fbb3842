// Reading the function calls that a model wrote into its text, often in not quite valid JSON.

import { isObject, messageOf, tryParseJson } from '../../shared/values.mjs';
import { toolCall } from './messages.mjs';

/** @import { ToolCall } from './messages.mjs' */

/** @typedef {{id?: unknown, name?: unknown, arguments?: unknown}} WrittenCall */

/**
 * The last balanced pair of braces and the text around it. Braces inside strings count too.
 * @param {string} text
 */
export function findLastJsonBlock(text) {
  const end = text.lastIndexOf('}') + 1;
  let depth = 0;
  for (let at = end - 1; at >= 0; at--) {
    if (text[at] === '}') depth++;
    else if (text[at] === '{' && --depth === 0) {
      return { before: text.slice(0, at), json: text.slice(at, end), after: text.slice(end) };
    }
  }
  return null;
}

/**
 * Doubles each backslash that starts no JSON escape.
 * @param {string} text
 */
function fixInvalidEscapes(text) {
  return text.replace(/\\(.)/gs, (pair, next) =>
    '"\\/bfnrtu'.includes(next) ? pair : `\\${pair}`,
  );
}

/**
 * Escapes each quote inside a string that is not followed by what may follow a string.
 * @param {string} text
 */
function fixUnescapedQuotes(text) {
  const afterString = /[ \t\n\r]*(?:[,}\]:]|$)/y;
  let fixed = '';
  let inString = false;
  for (let at = 0; at < text.length; at++) {
    if (inString && text[at] === '\\') {
      fixed += text.slice(at, ++at + 1);
      continue;
    }
    if (text[at] === '"') {
      afterString.lastIndex = at + 1;
      if (inString && !afterString.test(text)) fixed += '\\';
      else inString = !inString;
    }
    fixed += text[at];
  }
  return fixed;
}

/**
 * @param {string} text
 * @returns {unknown} Null when no repair helps.
 */
function safeJsonParse(text) {
  const parsed = tryParseJson(text) ?? tryParseJson(fixInvalidEscapes(text));
  if (parsed !== undefined) return parsed;
  console.log('Invalid JSON in the answer, trying again with its quotes escaped');
  try {
    return JSON.parse(fixInvalidEscapes(fixUnescapedQuotes(text)));
  } catch (error) {
    console.log(`Failed to repair the JSON in the answer: ${messageOf(error)}`);
    return null;
  }
}

/**
 * The elements of a value's "tool_calls" list.
 * @param {unknown} value
 * @returns {WrittenCall[]}
 */
function writtenCallsOf(value) {
  if (!isObject(value) || !Array.isArray(value.tool_calls)) return [];
  return value.tool_calls.map((element) => (isObject(element) ? element : {}));
}

/**
 * @param {WrittenCall} call
 * @param {string[]} toolNames
 */
const toolNamedBy = (call, toolNames) => toolNames.find((name) => name === call.name);

/**
 * @param {string} text
 * @param {string[]} toolNames
 */
function tryParseJsonAsToolCall(text, toolNames) {
  const block = findLastJsonBlock(text);
  const value = block && safeJsonParse(block.json);
  if (!isObject(value)) return null;
  for (const call of [...writtenCallsOf(value).slice(0, 1), value]) {
    const name = toolNamedBy(call, toolNames);
    if (!name) continue;
    const id = typeof call.id === 'string' && call.id ? call.id : `call_fallback_${Date.now()}`;
    return toolCall(id, name, call.arguments);
  }
  return null;
}

/**
 * Recovers a call from an answer that should have made it natively.
 * @param {string} text
 * @param {string[]} toolNames
 */
export function extractToolCallFromContent(text, toolNames) {
  const tagged = /<tool_call>(.*?)<\/tool_call>/s.exec(text)?.[1] ?? '';
  return tryParseJsonAsToolCall(tagged, toolNames) ?? tryParseJsonAsToolCall(text, toolNames);
}

/**
 * The calls that the last JSON block of a text lists, unrepaired, and the text around the block.
 * @param {string} text
 */
export function readWrittenCalls(text) {
  const { before = '', json = '', after = '' } = findLastJsonBlock(text) ?? {};
  const rest = [before.trim(), after.trim()].filter(Boolean).join('\n');
  return { written: writtenCallsOf(tryParseJson(json)), rest };
}

/**
 * Reads an answer of a model that was told to write its calls as text.
 * @param {string} text
 * @param {string[]} toolNames
 * @returns {{calls: ToolCall[], content: string | null} | {unknownNames: unknown[]} | null}
 */
export function parseToolCallsFromText(text, toolNames) {
  const { written, rest } = readWrittenCalls(text);
  if (written.length === 0) return null;
  const known = written.filter((call) => toolNamedBy(call, toolNames));
  if (known.length === 0) return { unknownNames: written.map(({ name }) => name).filter(Boolean) };

  const calls = known.map(({ id, name, arguments: args }, index) => {
    const isUsable = typeof id === 'string' && id.startsWith('call_');
    return toolCall(isUsable ? id : `call_${Date.now()}_${index}`, String(name), args);
  });
  return { calls, content: rest || null };
}
