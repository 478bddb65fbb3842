// The clangd process: its start, its end, and seeing to it that it does end.

import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { homedir } from 'node:os';
import process from 'node:process';
import { findClangd } from './locate.mjs';

/** How long clangd gets to end by itself, and its pipes to close once it has. */
const GRACE_MS = 1000;

/** @typedef {import('node:child_process').ChildProcessWithoutNullStreams} Backend */

/**
 * Throws when there is no clangd; other failures arrive as the process's "error" event.
 * @param {string} compileCommandsDir
 * @returns {Backend}
 */
export function spawnBackend(compileCommandsDir) {
  const { platform, env } = process;
  const clangd = findClangd({ platform, env, homedir, pathExists: existsSync });
  const backend = spawn(clangd, [`--compile-commands-dir=${compileCommandsDir}`]);
  // A write fails when clangd has ended, which its exit reports better.
  backend.stdin.on('error', () => {});
  // "close" comes after the last of the output, but never while a child of clangd holds the pipes.
  backend.on('exit', () => {
    setTimeout(() => {
      backend.stdout.destroy();
      backend.stderr.destroy();
    }, GRACE_MS);
  });
  return backend;
}

/**
 * Closes clangd's input, and kills a clangd that is too busy or stuck to notice.
 * @param {Backend} backend
 */
export function dismissBackend(backend) {
  backend.stdin.end();
  setTimeout(() => backend.kill('SIGKILL'), GRACE_MS);
}

/** @param {Backend} backend */
export function killBackend(backend) {
  // A process that failed to start has no id, and a signal to id 0 would reach our whole group.
  if (backend.pid === undefined) return;
  backend.kill();
  dismissBackend(backend);
}
