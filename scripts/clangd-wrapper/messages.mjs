// JSON-RPC messages over a byte stream.

import { encodeFrame, FrameReader } from '../shared/lsp-frame.mjs';

/**
 * @typedef {object} Message
 * @property {string} [jsonrpc]
 * @property {number | string | null} [id]
 * @property {string} [method]
 * @property {unknown} [params]
 * @property {unknown} [result]
 * @property {{code: number, message: string}} [error]
 */

/** @typedef {(message: Message) => void} Writer */

/**
 * Undefined for a JSON value that is none of the three.
 * @param {Message | null} message
 */
export function kindOf(message) {
  const hasId = message?.id !== undefined;
  if (message?.method !== undefined) return hasId ? 'request' : 'notification';
  return hasId ? 'response' : undefined;
}

/**
 * @param {NodeJS.WritableStream} stream
 * @returns {Writer}
 */
export function writerOn(stream) {
  return (message) => stream.write(encodeFrame(JSON.stringify(message)));
}

/**
 * @param {NodeJS.ReadableStream} stream
 * @param {(message: Message) => void} onMessage
 * @param {(error: unknown) => void} onError
 */
export function readMessages(stream, onMessage, onError) {
  const reader = new FrameReader();
  stream.on('error', onError);
  stream.on('data', (chunk) => {
    try {
      for (const { body } of reader.read(chunk)) {
        if (body === undefined) throw new Error('Missing Content-Length header');
        onMessage(JSON.parse(body));
      }
    } catch (error) {
      onError(error);
    }
  });
}
