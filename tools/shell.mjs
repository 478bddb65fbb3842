// Running commands for the scripts of this folder. They start on a machine that has only node,
// so nothing that they import at their start may come from npm.

import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';

export const root = fileURLToPath(new URL('..', import.meta.url));

/** @param {string} message */
export function say(message) {
  console.log(`\n==> ${message}`);
}

/**
 * Runs a command in the project root, and ends this script when it fails.
 * @param {string[]} command
 * @param {NodeJS.ProcessEnv} [env] On top of this script's environment.
 */
export function run([program, ...args], env = {}) {
  const { status, error } = spawnSync(program, args, {
    cwd: root,
    env: { ...process.env, ...env },
    stdio: 'inherit',
  });
  if (status === 0) return;
  console.error(`\n${program} failed${error ? `: ${error.message}` : ''}`);
  process.exit(status ?? 1);
}

/**
 * What a command prints, trimmed; undefined when it fails.
 * @param {string[]} command
 */
export function ask([program, ...args]) {
  const { status, stdout } = spawnSync(program, args, { cwd: root, encoding: 'utf8' });
  return status === 0 ? stdout.trim() : undefined;
}
