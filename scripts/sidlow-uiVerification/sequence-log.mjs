// The record folder of one verification: history.md, its pictures, and the app's log in log.md.

import { appendFileSync, mkdirSync, readdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { attempt } from '../shared/attempt.mjs';
import { isObject, messageOf, tryParseJson } from '../shared/values.mjs';
import { imageFormat } from './image.mjs';
import { maskKey } from './key-mask.mjs';
import { textOf } from './model/messages.mjs';
import { maxLogFolders } from './settings.mjs';

/** @import { Entry } from './history.mjs' */
/** @import { Message } from './model/messages.mjs' */

const FOLDER_PREFIX = 'sequence-log-';

/** @param {unknown} value */
const isScalar = (value) => ['string', 'number', 'boolean'].includes(typeof value);

export class SequenceLog {
  #startedAt = new Date();
  #images = 0;
  /** @type {string | undefined} */
  #folder;

  /** @param {string | undefined} logPath Without it, the log only keeps the time. */
  constructor(logPath) {
    if (!logPath) return;
    const stamp = this.#startedAt.toISOString().replace(/[:.]/g, '-');
    this.#folder = join(logPath, FOLDER_PREFIX + stamp);
    this.#inFolder((folder) => mkdirSync(folder, { recursive: true }));
    attempt(() => prune(logPath));
  }

  /** The time since the start, such as "+12.34s". */
  time() {
    return `+${((Date.now() - this.#startedAt.getTime()) / 1000).toFixed(2)}s`;
  }

  /**
   * @param {string} role
   * @param {Message} answer
   */
  recordAnswer(role, answer) {
    const text = textOf(answer.content);
    const call = answer.tool_calls?.[0]?.function;
    const blocks = [`## ${role} ${this.time()} Chat Message`];
    if (text.trim()) blocks.push(`### Content\n${text}`);
    if (call) {
      blocks.push(['### Tool Call', call.name, ...argumentLines(call.arguments)].join('\n'));
    }
    this.#appendBlock(blocks.join('\n\n'));
  }

  /**
   * @param {string} role
   * @param {unknown[]} args
   */
  recordAgentCall(role, args) {
    this.#appendBlock([`## ${role} ${this.time()} Call`, ...args.filter(isScalar)].join('\n'));
  }

  /**
   * @param {string} method
   * @param {unknown[]} args
   */
  recordDeviceCall(method, args) {
    const list = args.map((arg) => JSON.stringify(arg)).join(', ');
    this.#appendBlock(`\`${this.time()} Device ${method}(${list})\``);
  }

  /** @param {Entry} entry */
  recordEntry(entry) {
    if (entry.type === 'log') this.#append('log.md', entry.content);
    if (entry.type !== 'image') return;
    const name = `img${++this.#images}`;
    const file = `${name}.${imageFormat(entry.base64)}`;
    this.#append(file, Buffer.from(entry.base64, 'base64'));
    this.#appendBlock(`![${name}](${file})`);
  }

  /** @param {string} markdown */
  #appendBlock(markdown) {
    this.#append('history.md', `${maskKey(markdown)}\n\n`);
  }

  /**
   * @param {string} name
   * @param {string | Buffer} content
   */
  #append(name, content) {
    this.#inFolder((folder) => appendFileSync(join(folder, name), content));
  }

  /**
   * Another agent may prune the folder at any time. That ends the record, not the verification.
   * @param {(folder: string) => void} write
   */
  #inFolder(write) {
    try {
      if (this.#folder) write(this.#folder);
    } catch (error) {
      this.#folder = undefined;
      console.log(`Recording stopped: ${messageOf(error)}`);
    }
  }
}

/** @param {string} text The arguments of a function call. */
function argumentLines(text) {
  const parsed = tryParseJson(text);
  if (!isObject(parsed)) return [text];
  return Object.entries(parsed).map(
    ([key, value]) => `${key}: ${isScalar(value) ? value : JSON.stringify(value)}`,
  );
}

/** @param {string} logPath */
function prune(logPath) {
  const folders = readdirSync(logPath, { withFileTypes: true })
    .filter((entry) => entry.isDirectory() && entry.name.startsWith(FOLDER_PREFIX))
    .map(({ name }) => name)
    .sort();
  for (const name of folders.slice(0, Math.max(0, folders.length - maxLogFolders()))) {
    attempt(() => rmSync(join(logPath, name), { recursive: true }));
  }
}
