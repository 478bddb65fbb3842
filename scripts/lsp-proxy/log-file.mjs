// The log's file, rotated by day and by size. No failure of it ever reaches the caller.

import {
  appendFileSync,
  closeSync,
  existsSync,
  fstatSync,
  fsyncSync,
  mkdirSync,
  openSync,
  readdirSync,
  renameSync,
  rmSync,
  statSync,
} from 'node:fs';
import { join } from 'node:path';
import { attempt } from '../shared/attempt.mjs';

const SIZE_LIMIT = 10 * 1024 * 1024;
const ROTATED_FILES = 4;
const OWN_FILE = /^proxy-lsp(\.log|-\d{4}-\d{2}-\d{2}\.log\.\d+)$/;

function localDate() {
  const now = new Date();
  const parts = [now.getFullYear(), now.getMonth() + 1, now.getDate()];
  return parts.map((part) => String(part).padStart(2, '0')).join('-');
}

export class LogFile {
  #directory;
  #path;
  #sizeLimit;
  /** @type {number | undefined} */
  #descriptor;
  #size = 0;
  #date = '';

  /** @param {string} directory */
  constructor(directory, sizeLimit = SIZE_LIMIT) {
    this.#directory = directory;
    this.#path = join(directory, 'proxy-lsp.log');
    this.#sizeLimit = sizeLimit;
    this.#open();
    this.#removeOrphans();
  }

  /** @param {string} line */
  write(line) {
    const descriptor = this.#descriptor ?? this.#open();
    if (descriptor === undefined) return;
    if (!attempt(() => appendFileSync(descriptor, line))) {
      this.#close();
      this.#open();
      return;
    }
    this.#size += Buffer.byteLength(line);
    if (localDate() !== this.#date || this.#size >= this.#sizeLimit) this.#rotate();
  }

  flush() {
    const descriptor = this.#descriptor;
    if (descriptor !== undefined) attempt(() => fsyncSync(descriptor));
  }

  #open() {
    this.#date = localDate();
    attempt(() => {
      mkdirSync(this.#directory, { recursive: true });
      this.#descriptor = openSync(this.#path, 'a');
      this.#size = fstatSync(this.#descriptor).size;
    });
    return this.#descriptor;
  }

  #close() {
    const descriptor = this.#descriptor;
    this.#descriptor = undefined;
    if (descriptor !== undefined) attempt(() => closeSync(descriptor));
  }

  #rotate() {
    this.#close();
    if (existsSync(this.#path) && attempt(() => this.#shiftFiles())) this.#removeOrphans();
    this.#open();
  }

  #shiftFiles() {
    const stem = join(this.#directory, `proxy-lsp-${localDate()}.log`);
    rmSync(`${stem}.${ROTATED_FILES}`, { force: true });
    for (let index = ROTATED_FILES - 1; index >= 1; index--) {
      if (existsSync(`${stem}.${index}`)) renameSync(`${stem}.${index}`, `${stem}.${index + 1}`);
    }
    renameSync(this.#path, `${stem}.1`);
  }

  /** Shifting only reaches today's files; this ends those of earlier days. */
  #removeOrphans() {
    attempt(() => {
      const newestFirst = readdirSync(this.#directory)
        .filter((name) => OWN_FILE.test(name))
        .map((name) => join(this.#directory, name))
        .map((path) => ({ path, time: statSync(path).mtimeMs }))
        .sort((a, b) => b.time - a.time);
      for (const { path } of newestFirst.slice(ROTATED_FILES + 1)) attempt(() => rmSync(path));
    });
  }
}
