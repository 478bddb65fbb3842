// The clangd wrapper: speaks LSP on its standard streams, answers the handshake at once, and puts
// clangd behind it as soon as the project's compilation database exists.

import process from 'node:process';
import { ClangdProxy } from './proxy.mjs';

/** A client need not read the log, so its end is not waited for any longer than this. */
const LOG_FLUSH_LIMIT_MS = 1000;

/** @param {NodeJS.WriteStream} stream */
const flushed = (stream) => new Promise((done) => stream.write('', done));

/**
 * Pipes are written asynchronously, and `process.exit` drops what is still queued.
 * @param {number} code
 */
async function exit(code) {
  await flushed(process.stdout);
  setTimeout(() => process.exit(code), LOG_FLUSH_LIMIT_MS);
  await flushed(process.stderr);
  process.exit(code);
}

// Losing the log's reader is no reason to crash and leave clangd behind.
process.stderr.on('error', () => {});

new ClangdProxy(process.stdin, process.stdout, { stderr: process.stderr, exit });
