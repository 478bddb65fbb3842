// The shell of a stand-in device: a real /bin/sh, so that a quoting mistake really misfires.
//
// Absolute paths in a command line are redirected into the device's own folder, and the prefix that
// does so is hidden again from arguments and output. To see whether text was run, put
// `$(touch /data/local/tmp/x)` in it and look at `device.files()`. This is no sandbox.

import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { mkdirSync, symlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { writeFile } from '../files.mjs';
import { ROOT_FOLDER } from './device.mjs';
import { programs } from './programs.mjs';

/** @typedef {import('./device.mjs').Device} Device */

const START_OF_ABSOLUTE_PATH = /(?<=^|[\s'"`<>=;|&(])(?=\/(?!dev\/null\b))/g;

/** @param {string} text */
const hideRoot = (text) => text.replaceAll(`${ROOT_FOLDER}/`, '/');

// Starting node a second time would double the cost of a command, so a device program only hands
// its words to the connector, over descriptor 3. The process tracker then waits for the connector
// to end.
const LAUNCHER = `#!/bin/sh
name=\${0##*/}
printf '%s\\0' $$ $# "$name" "$@" >&3
read -r status <&3 || exit 1
output=$DEVICE_DIR/output-$$
if [ "$status" = 0 ]; then cat "$output"; else cat "$output" >&2; fi
rm "$output"
if [ "$name" = track-jpid ] && [ "$status" = 0 ]; then read -r _ <&3; fi
exit "$status"
`;

/**
 * Puts the device's programs where its shell finds them.
 * @param {Device} device
 */
export function installPrograms(device) {
  writeFile(join(device.dir, 'launcher'), LAUNCHER, 0o755);
  mkdirSync(join(device.dir, 'bin'));
  for (const name of Object.keys(programs)) {
    symlinkSync('../launcher', join(device.dir, 'bin', name));
  }
}

/**
 * Runs a command line, and yields its exit status.
 * @param {Device} device
 * @param {string} commandLine
 * @returns {Promise<number>}
 */
export async function runShell(device, commandLine) {
  const shell = spawn('/bin/sh', ['-c', commandLine.replace(START_OF_ABSOLUTE_PATH, ROOT_FOLDER)], {
    cwd: device.dir,
    env: { DEVICE_DIR: device.dir, PATH: `${join(device.dir, 'bin')}:/usr/bin:/bin` },
    stdio: ['ignore', 'pipe', 'pipe', 'pipe'],
  });
  for (const name of /** @type {const} */ (['stdout', 'stderr'])) {
    shell[name]?.setEncoding('latin1').on('data', (text) => {
      process[name].write(hideRoot(text), 'latin1');
    });
  }

  const requests = /** @type {import('node:net').Socket} */ (shell.stdio[3]);
  let received = '';
  requests.setEncoding('utf8').on('data', (text) => {
    received += text;
    for (;;) {
      const [pid, count, ...words] = received.split('\0');
      if (!(words.length > +count + 1)) return;
      received = words.splice(+count + 1).join('\0');
      const { status, output } = runProgram(device, words.map(hideRoot));
      writeFileSync(join(device.dir, `output-${pid}`), output);
      requests.write(`${status}\n`);
    }
  });
  const [status] = await once(shell, 'close');
  return status ?? 1;
}

/**
 * @param {Device} device
 * @param {string[]} words
 */
function runProgram(device, words) {
  const [name, ...args] = words;
  device.record({ type: 'command', words });
  try {
    return { status: 0, output: programs[name](args, device, device.state()) };
  } catch (error) {
    return { status: 1, output: `${name}: ${/** @type {Error} */ (error).message}\n` };
  }
}
