// The LSP frame: a header block that names the body's length in bytes, an empty line, the body.
// This module only cuts and joins bytes; what a bad frame means is for each program to say.

const HEADER_END = Buffer.from('\r\n\r\n');
const LENGTH_LINE = /^content-length:[ \t]*(\d+)$/im;

/**
 * @typedef {object} Frame
 * @property {string} header The header block, without the empty line that ends it.
 * @property {string | undefined} body Undefined when the header names no length.
 */

/**
 * Header and body as one buffer, so that a single write sends the whole frame.
 * @param {string} body
 */
export function encodeFrame(body) {
  return Buffer.from(`Content-Length: ${Buffer.byteLength(body)}\r\n\r\n${body}`);
}

/** Reassembles the frames of one stream. Its buffer grows with the bytes that really arrive. */
export class FrameReader {
  #lengthPattern;
  #buffer = Buffer.alloc(0);
  /** The unread bytes are `#buffer[#start..#end)`. */
  #start = 0;
  #end = 0;
  /** How many unread bytes are known not to begin the end of a header. */
  #searched = 0;
  /** @type {{header: string, length: number} | undefined} */
  #awaited;

  /** @param {RegExp} lengthPattern Finds the length in a header block, as its first group. */
  constructor(lengthPattern = LENGTH_LINE) {
    this.#lengthPattern = lengthPattern;
  }

  /**
   * Takes the next bytes of the stream and yields the frames that they complete.
   * @param {Buffer} chunk
   * @returns {Generator<Frame>}
   */
  read(chunk) {
    this.#append(chunk);
    return this.#frames();
  }

  /**
   * Puts text back in front of the unread bytes. Call it between two frames of `read`.
   * @param {string} text
   */
  unread(text) {
    this.#buffer = Buffer.concat([Buffer.from(text), this.#unread()]);
    this.#start = 0;
    this.#end = this.#buffer.length;
    this.#searched = 0;
  }

  /** @returns {Generator<Frame>} */
  *#frames() {
    for (;;) {
      if (this.#awaited) {
        const { header, length } = this.#awaited;
        if (this.#end - this.#start < length) return;
        this.#awaited = undefined;
        yield { header, body: this.#take(length, 0) };
        continue;
      }
      const unread = this.#unread();
      const headerLength = unread.indexOf(HEADER_END, this.#searched);
      if (headerLength < 0) {
        this.#searched = Math.max(0, unread.length - HEADER_END.length + 1);
        return;
      }
      const header = this.#take(headerLength, HEADER_END.length);
      const digits = this.#lengthPattern.exec(header)?.[1];
      if (digits === undefined) yield { header, body: undefined };
      else this.#awaited = { header, length: Number(digits) };
    }
  }

  #unread() {
    return this.#buffer.subarray(this.#start, this.#end);
  }

  /**
   * @param {number} length Bytes to return as text.
   * @param {number} skip Bytes to drop after them.
   */
  #take(length, skip) {
    const text = this.#buffer.toString('utf8', this.#start, this.#start + length);
    this.#start += length + skip;
    this.#searched = 0;
    return text;
  }

  /** @param {Buffer} chunk */
  #append(chunk) {
    if (this.#end + chunk.length > this.#buffer.length) {
      const unread = this.#unread();
      this.#buffer = Buffer.allocUnsafe(2 * unread.length + chunk.length);
      this.#start = 0;
      this.#end = unread.copy(this.#buffer);
    }
    this.#end += chunk.copy(this.#buffer, this.#end);
  }
}
