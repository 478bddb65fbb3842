// The project's local socket: where it is, who may use it, and connecting and listening.

import { createHash } from 'node:crypto';
import { once } from 'node:events';
import { lstatSync } from 'node:fs';
import { createConnection } from 'node:net';
import { codeOf } from '../../shared/values.mjs';
import { IS_WINDOWS } from '../paths.mjs';

/** @param {string} projectRoot Normalised. */
export function socketAddress(projectRoot, windows = IS_WINDOWS) {
  const name = `${createHash('sha256').update(projectRoot).digest('hex').slice(0, 12)}_stdio`;
  return windows ? `\\\\.\\pipe\\${name}` : `/tmp/${name}.sock`;
}

/**
 * Anybody can work the address out and get there first, and source text goes to whoever listens.
 * @param {string} path
 * @returns {import('node:fs').Stats | undefined} The file, if there is one. Throws when it is
 *   another user's.
 */
export function checkOwner(path) {
  if (IS_WINDOWS) return undefined;
  const file = lstatSync(path, { throwIfNoEntry: false });
  if (file && file.uid !== process.geteuid?.()) {
    throw new Error(`Refusing to use ${path}: it belongs to another user (uid ${file.uid})`);
  }
  return file;
}

/**
 * @param {string} address
 * @param {number} timeout In milliseconds.
 * @returns {Promise<import('node:net').Socket>}
 */
export async function connect(address, timeout) {
  const socket = createConnection(address);
  const expire = () => socket.connecting && socket.destroy(new Error('UDS connection timeout'));
  // After a stall, timers run before I/O: a connection that was made in time is seen first.
  const timer = setTimeout(() => setImmediate(expire), timeout);
  try {
    await once(socket, 'connect');
    return socket;
  } finally {
    clearTimeout(timer);
  }
}

/**
 * Connects to a socket of our own user. Its file is checked on both sides of the connection, so
 * that a stranger cannot listen for just the moment between.
 * @param {string} address
 * @param {number} timeout In milliseconds.
 */
export async function connectToOwn(address, timeout) {
  const existed = checkOwner(address);
  const socket = await connect(address, timeout);
  try {
    if (IS_WINDOWS || (existed && checkOwner(address))) return socket;
    throw new Error(`${address} changed while connecting`);
  } catch (error) {
    socket.destroy();
    throw error;
  }
}

/**
 * Whether somebody listens.
 * @param {string} address
 * @param {number} timeout In milliseconds.
 */
export async function probe(address, timeout) {
  try {
    const socket = await connect(address, timeout);
    // A server greets whoever connects, and that write would fail on a destroyed socket.
    socket.on('error', () => {});
    socket.resume().unref().end();
    return true;
  } catch (error) {
    // A full backlog: the server is busy, not dead.
    return codeOf(error) === 'EAGAIN';
  }
}

/**
 * Listens on a socket that is closed to other users from its first moment.
 * @param {import('node:net').Server} server
 * @param {string} address
 */
export async function listen(server, address) {
  const mask = process.umask(0o177);
  try {
    server.listen(address);
  } finally {
    process.umask(mask);
  }
  await once(server, 'listening');
}
