// Running local programs, and through the device connector, commands on a device.

import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { childEnvironment, getXaboCommand } from '../settings.mjs';

const MAX_OUTPUT_BYTES = 10 * 1024 * 1024;
/** The connector prints this when it cannot tell which device is meant, and may exit with 0. */
const NO_TARGET = '[Fail]ExecuteCommand need connect-key';

/** @typedef {(commandLine: string) => Promise<string>} Shell Runs a command on one device. */

/** Ends the commands that have no signal of their own. */
const lastResort = new AbortController();

/** Kills even the commands that clean up, so that none outlives the agent. */
export const abandonCommands = () => lastResort.abort();

/**
 * Makes one word of the device's shell out of any text.
 * @param {string} text
 */
export const quote = (text) => `'${text.replaceAll("'", `'\\''`)}'`;

/**
 * The lines of a command's output, trimmed, without the empty ones.
 * @param {string} output
 */
export const linesOf = (output) =>
  output
    .split('\n')
    .map((line) => line.trim())
    .filter(Boolean);

/**
 * Runs a program without a local shell, and gives its standard output.
 * @param {string} program
 * @param {string[]} args
 * @param {{allowStderr?: boolean, signal?: AbortSignal}} options
 */
export async function execCommand(program, args, options) {
  const { allowStderr = false, signal = lastResort.signal } = options;
  signal.throwIfAborted();
  const command = [program, ...args].join(' ');
  console.log(`Executing command: ${command}`);
  const running = promisify(execFile)(program, args, {
    env: childEnvironment(),
    maxBuffer: MAX_OUTPUT_BYTES,
    signal,
  });
  running.child.stdin?.end();
  const { stdout, stderr } = await running.catch((error) => {
    throw error.stdout?.includes(NO_TARGET) ? new Error(error.stdout) : error;
  });

  if (stdout.includes(NO_TARGET)) throw new Error(stdout);
  if (stderr && allowStderr) console.log(`[stderr] ${command}:\n${stderr}`);
  else if (stderr && !stderr.includes('WARNING')) throw new Error(stderr);
  return stdout;
}

/**
 * @param {string[]} args
 * @param {string} target A serial; empty for the connector's default device.
 * @param {AbortSignal} [signal]
 */
export function xabo(args, target, signal) {
  return execCommand(getXaboCommand(), target ? ['-t', target, ...args] : args, { signal });
}

/**
 * @param {string} commandLine For the device's shell: every outside value in it needs `quote`.
 * @param {string} target
 * @param {AbortSignal} [signal]
 */
export const xaboShell = (commandLine, target, signal) =>
  xabo(['shell', commandLine], target, signal);
