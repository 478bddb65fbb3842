// Lets one proxy at a time find the address free, remove a stale socket and listen. Without it,
// the slower of two would take the other's new socket for the stale one, and both would serve.
//
// Node has no file locks, so the lock is a directory that holds one listening socket, the token:
// - It is taken by renaming a prepared directory onto it, which fails unless it is absent or empty.
// - A token that refuses connections proves that its holder has died, whatever became of its pid.
// - No two tokens have the same name, so removing a dead one can never remove its successor.
// Anything else at the lock's path was left by a proxy that died, or by somebody else, and must
// not keep a proxy from starting: it is removed, or refused when it is another user's.

import { randomBytes } from 'node:crypto';
import {
  lstatSync,
  mkdtempSync,
  readdirSync,
  renameSync,
  rmdirSync,
  rmSync,
  unlinkSync,
} from 'node:fs';
import { createServer } from 'node:net';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { codeOf } from '../../shared/values.mjs';
import { IS_WINDOWS } from '../paths.mjs';
import { checkOwner, listen, probe } from './socket.mjs';

const WAIT_LIMIT_MS = 10_000;
const RETRY_MS = 100;
const PROBE_TIMEOUT_MS = 1_000;

/**
 * @param {string} address
 * @param {() => Promise<void>} work
 */
export async function withStartLock(address, work, waitLimit = WAIT_LIMIT_MS) {
  // A named pipe is created atomically, and dies with its server.
  if (IS_WINDOWS) return work();

  const lock = `${address}.lock`;
  const tokenName = randomBytes(8).toString('hex');
  const token = createServer((socket) => socket.destroy());
  const prepared = mkdtempSync(`${address}.`);
  try {
    await listen(token, join(prepared, tokenName));
    await acquire(prepared, lock, waitLimit);
    try {
      await work();
    } finally {
      rmSync(join(lock, tokenName), { force: true });
      unlessRaced(() => rmdirSync(lock));
    }
  } finally {
    token.close();
    rmSync(prepared, { recursive: true, force: true });
  }
}

/**
 * @param {string} prepared
 * @param {string} lock
 * @param {number} waitLimit
 */
async function acquire(prepared, lock, waitLimit) {
  for (let waited = 0; waited < waitLimit; waited += RETRY_MS) {
    const take = () => {
      renameSync(prepared, lock);
      return true;
    };
    await removeAllButLiveToken(lock);
    if (unlessRaced(take)) return;
    await sleep(RETRY_MS);
  }
  throw new Error(`Another proxy did not release ${lock} within ${waitLimit}ms`);
}

/** @param {string} lock */
async function removeAllButLiveToken(lock) {
  const found = checkOwner(lock);
  if (!found) return;
  if (!found.isDirectory()) {
    unlessRaced(() => unlinkStray(lock));
    return;
  }
  for (const name of unlessRaced(() => readdirSync(lock)) ?? []) {
    const entry = join(lock, name);
    const file = unlessRaced(() => checkOwner(entry));
    if (file?.isSocket() && (await probe(entry, PROBE_TIMEOUT_MS))) continue;
    if (file) rmSync(entry, { recursive: true, force: true });
  }
}

/**
 * Unlinking never removes a directory, so it cannot hit a lock that another proxy has taken since
 * the look. Linux then answers EISDIR, macOS EPERM; any other EPERM is a fault.
 * @param {string} lock
 */
function unlinkStray(lock) {
  try {
    unlinkSync(lock);
  } catch (error) {
    const taken =
      codeOf(error) === 'EPERM' && lstatSync(lock, { throwIfNoEntry: false })?.isDirectory();
    if (!taken) throw error;
  }
}

/**
 * Yields nothing when the action fails because another proxy has taken, released or cleared the
 * lock meanwhile.
 * @template T
 * @param {() => T} action
 */
function unlessRaced(action) {
  try {
    return action();
  } catch (error) {
    const raced = ['ENOTEMPTY', 'EEXIST', 'ENOENT', 'ENOTDIR', 'EISDIR'];
    if (raced.includes(codeOf(error))) return undefined;
    throw error;
  }
}
