// The program's log. Standard output carries the client's frames, so no record ever goes there.

import { resolve } from 'node:path';
import { format } from 'node:util';
import { LogFile } from './log-file.mjs';

/** Records carry the time of Asia/Shanghai, which has no daylight saving. */
const ZONE_OFFSET_MS = 8 * 60 * 60 * 1000;

/** Takes its arguments as `util.format` does, and drops every record until it is opened. */
class ProxyLogger {
  /** Empty unless the records go to a file. */
  directory = '';
  /** @type {{write(line: string): void, flush?(): void} | undefined} */
  #sink;

  /** @param {string} target "none", "stdout" or "auto" (both the error output), or a directory. */
  open(target) {
    if (target === 'stdout' || target === 'auto') {
      this.#sink = process.stderr;
    } else if (target !== 'none') {
      this.directory = resolve(target);
      this.#sink = new LogFile(this.directory);
    }
  }

  /** @param {unknown[]} args */
  debug(...args) {
    this.#write('DEBUG', args);
  }

  /** @param {unknown[]} args */
  info(...args) {
    this.#write('INFO', args);
  }

  /** @param {unknown[]} args */
  warn(...args) {
    this.#write('WARN', args);
  }

  /** @param {unknown[]} args */
  error(...args) {
    this.#write('ERROR', args);
  }

  flush() {
    this.#sink?.flush?.();
  }

  /**
   * @param {string} level
   * @param {unknown[]} args
   */
  #write(level, args) {
    const time = new Date(Date.now() + ZONE_OFFSET_MS).toISOString().replace('T', ' ').slice(0, -1);
    this.#sink?.write(`[${time}] [server-proxy/${level}] ${format(...args)}\n`);
  }
}

export const log = new ProxyLogger();
