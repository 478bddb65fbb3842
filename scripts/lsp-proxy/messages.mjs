// JSON-RPC messages on the streams between a client, its proxy and the socket server.

import { encodeFrame, FrameReader } from '../shared/lsp-frame.mjs';
import { isObject, tryParseJson } from '../shared/values.mjs';
import { log } from './log.mjs';

/** @typedef {import('../shared/values.mjs').JsonObject} Message */

const QUOTED_CHARACTERS = 200;

/** @type {(method: string, params?: unknown) => Message} */
export const notification = (method, params = {}) => ({ jsonrpc: '2.0', method, params });

/** @type {(id: unknown, method: string, params?: unknown) => Message} */
export const request = (id, method, params = {}) => ({ jsonrpc: '2.0', id, method, params });

/** @type {(id: unknown, result: unknown) => Message} */
export const response = (id, result) => ({ jsonrpc: '2.0', id, result });

/** @param {Message} message */
export const frameOf = (message) => encodeFrame(JSON.stringify(message));

/**
 * Runs the handling of one message from a peer. JSON that parses can still be impossible to print
 * or to write again (nested too deeply, say), and no message is worth the shared language server.
 * @param {string} prefix Of the log record.
 * @param {() => void} handle
 */
export function contain(prefix, handle) {
  try {
    handle();
  } catch (error) {
    log.error(`${prefix} Failed to handle LSP message:`, error);
  }
}

/**
 * Hands on each JSON object that arrives on a stream; every other frame is logged and skipped.
 * @param {NodeJS.ReadableStream} stream
 * @param {{prefix: string, noLength: string}} texts For the log.
 * @param {(message: Message, body: string) => void} onMessage
 */
export function readMessages(stream, { prefix, noLength }, onMessage) {
  const reader = new FrameReader();
  stream.on('data', (chunk) => {
    for (const { header, body } of reader.read(chunk)) {
      if (body === undefined) {
        log.error(`${prefix} ${noLength} in LSP header: ${header}`);
        continue;
      }
      const message = tryParseJson(body);
      if (isObject(message)) contain(prefix, () => onMessage(message, body));
      else log.warn(`${prefix} Failed to parse LSP message: ${body.slice(0, QUOTED_CHARACTERS)}`);
    }
  });
}
