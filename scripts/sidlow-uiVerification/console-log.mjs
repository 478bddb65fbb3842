// The program's log. Standard output belongs to MCP, so console.log is turned elsewhere.

import { appendFileSync, renameSync, rmSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { format } from 'node:util';
import { attempt } from '../shared/attempt.mjs';
import { maskKey } from './key-mask.mjs';

const MAX_LOG_BYTES = 5 * 1024 * 1024;
const ROTATED_LOGS = 10;

/**
 * Sends each message, with the API key masked, to `notify`, to standard error and to console.log in
 * the log directory.
 * @param {string} logPath
 * @param {(message: string) => void} notify
 */
export function replaceConsoleLog(logPath, notify) {
  const file = join(logPath, 'console.log');
  // Neither a closed pipe nor a full disk is a reason to fail the work that is being logged.
  process.stderr.on('error', () => {});
  console.log = (...args) => {
    const message = maskKey(format(...args));
    notify(message);
    process.stderr.write(`${message}\n`);
    attempt(() => appendRotating(file, `[${new Date().toISOString()}] ${message}\n`));
  };
}

/**
 * @param {string} file
 * @param {string} line
 */
function appendRotating(file, line) {
  const existing = statSync(file, { throwIfNoEntry: false });
  if (existing && existing.size + Buffer.byteLength(line) > MAX_LOG_BYTES) {
    attempt(() => rmSync(`${file}.${ROTATED_LOGS}`));
    for (let age = ROTATED_LOGS - 1; age >= 0; age--) {
      attempt(() => renameSync(age > 0 ? `${file}.${age}` : file, `${file}.${age + 1}`));
    }
  }
  appendFileSync(file, line);
}
