// Reads the language server's output. The server sometimes names too great a length, so that a
// body runs on into the next message; such frames are taken apart again.

import { bracketsOf } from '../../shared/json-text.mjs';
import { FrameReader } from '../../shared/lsp-frame.mjs';
import { log } from '../log.mjs';

/** Anywhere in the header: stray output may stand in front of it on the same line. */
const LENGTH = /content-length:\s*(\d+)/i;

/**
 * Where the object or list at the start of a text ends.
 * @param {string} text
 * @returns {number | undefined} Nothing when there is none, or it is not closed.
 */
function endOfFirstValue(text) {
  if (!/^\s*[{[]/.test(text)) return undefined;
  for (const { at, depth } of bracketsOf(text)) if (depth === 0) return at + 1;
  return undefined;
}

export class ServerFrameReader {
  #reader = new FrameReader(LENGTH);

  /**
   * Takes the next bytes and yields the message texts that they complete.
   * @param {Buffer} chunk
   */
  *read(chunk) {
    for (const { body } of this.#reader.read(chunk)) {
      if (body === undefined) log.warn('[LspClient] Invalid LSP header, drop until next packet');
      else yield* this.#split(body);
    }
  }

  /** @param {string} body */
  *#split(body) {
    let end = endOfFirstValue(body);
    if (end === undefined || end === body.length) {
      yield body;
      return;
    }
    const lengths = `bodyLen=${body.length}, restLen=${body.length - end}`;
    log.warn(`[LspClient] recovered mixed LSP frame, ${lengths}`);
    let rest = body;
    // A value without a header of its own would be lost as part of the next header.
    for (; end !== undefined; end = endOfFirstValue(rest)) {
      yield rest.slice(0, end);
      rest = rest.slice(end);
    }
    this.#reader.unread(rest);
  }
}
