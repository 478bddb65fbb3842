// Makes a server the one that listens on the project's address.

import { unlinkSync } from 'node:fs';
import { codeOf, messageOf } from '../../shared/values.mjs';
import { log } from '../log.mjs';
import { checkOwner, listen, probe } from './socket.mjs';
import { withStartLock } from './start-lock.mjs';

/** Begins the message of the failure that only means: join the other one. */
export const ALREADY_RUNNING = '[ALREADY_RUNNING]';

const PROBE_TIMEOUT_MS = 200;

/**
 * @param {import('node:net').Server} server
 * @param {string} address
 */
export function claimAddress(server, address) {
  return withStartLock(address, async () => {
    await refuseIfTaken(address);
    removeStaleSocket(address);
    try {
      await listen(server, address);
    } catch (error) {
      // This is how the race for a named pipe is lost.
      if (codeOf(error) === 'EADDRINUSE') await refuseIfTaken(address);
      log.error(`[Proxy] Server listen error: ${messageOf(error)}`);
      throw error;
    }
    log.info(`[Proxy] Listening on ${address}`);
  });
}

/** @param {string} address */
async function refuseIfTaken(address) {
  if (!(await probe(address, PROBE_TIMEOUT_MS))) return;
  const message = `${ALREADY_RUNNING} Socket ${address} is already in use by another instance.`;
  log.warn(message);
  throw new Error(message);
}

/** @param {string} address */
function removeStaleSocket(address) {
  if (!checkOwner(address)) return;
  log.info(`[Proxy] Removing stale socket: ${address}`);
  try {
    unlinkSync(address);
  } catch (error) {
    log.warn(`[Proxy] Failed to remove stale socket: ${messageOf(error)}`);
  }
}
