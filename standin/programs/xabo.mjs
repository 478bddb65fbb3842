// Stand-in for the device connector.

import { fork } from 'node:child_process';
import { once } from 'node:events';
import { copyFileSync, readFileSync } from 'node:fs';
import { Device } from '../device/device.mjs';
import { runShell } from '../device/shell.mjs';
import { findApp } from '../device/state.mjs';
import { begin, endWithPlatform, stateDir } from './program.mjs';

/** @typedef {(device: Device, args: string[]) => void | Promise<void>} Operation */

/** @type {Operation} */
function install(device, [path]) {
  const { bundleName, module, abilities, requires } = JSON.parse(readFileSync(path, 'utf8'));
  const installed = device.state().installed.filter((each) => each.bundleName === bundleName);
  for (const name of requires) {
    if (!installed.some((each) => each.module === name)) {
      throw new Error(`failed to install ${module}: dependent module ${name} does not exist`);
    }
  }
  device.record({ type: 'install', package: { bundleName, module, abilities } });
  console.log(`install of module ${module} finished`);
}

/** @type {Operation} */
function receiveFile(device, [devicePath, localPath]) {
  try {
    copyFileSync(device.path(devicePath), localPath);
    console.log('FileTransfer finish');
  } catch (error) {
    // A failed transfer does not show in the exit status.
    const { code } = /** @type {NodeJS.ErrnoException} */ (error);
    console.log(`[Fail]Error transferring ${devicePath}: ${code}`);
  }
}

/** @type {(device: Device, args: string[]) => Promise<void>} */
async function forward(device, [local, remote]) {
  const [, port] = /^tcp:(\d+)$/.exec(local) ?? [];
  const [, pid, bundleName] = /^quv:(\d+)@(.+)$/s.exec(remote) ?? [];
  if (!port || findApp(device.state(), bundleName)?.pid !== +pid) {
    throw new Error(`Cannot forward ${local} to ${remote}`);
  }
  const inspector = fork(new URL('inspector.mjs', import.meta.url), [device.id, port, bundleName], {
    detached: true,
    stdio: 'ignore',
  });
  const [outcome] = await Promise.race([once(inspector, 'message'), once(inspector, 'exit')]);
  if (outcome !== 'listening') throw new Error(`TCP port listen failed at ${port}`);
  inspector.disconnect();
  inspector.unref();
  console.log('Forward port result: OK');
}

/** @type {Operation} */
function removeForward(device, [local]) {
  const port = local.replace(/^tcp:/, '');
  if (!device.state().forwards[port]) throw new Error(`No forward at ${local}`);
  device.record({ type: 'forward', port });
  console.log('Remove forward result: OK');
}

/** @type {(device: Device, args: string[]) => Promise<void>} */
async function shell(device, words) {
  process.exitCode = await runShell(device, words.join(' '));
}

/** @type {{words: string[], count?: number, run: Operation}[]} */
const operations = [
  { words: ['shell'], run: shell },
  { words: ['install', '-r'], count: 1, run: install },
  { words: ['file', 'recv'], count: 2, run: receiveFile },
  { words: ['fport', 'rm'], count: 1, run: removeForward },
  { words: ['fport'], count: 2, run: forward },
];

/** @param {string[]} args */
async function main(args) {
  const target = args[0] === '-t' ? args.splice(0, 2)[1] : undefined;
  const connected = Device.all(stateDir).filter((device) => device.state().connected);
  if (args.join(' ') === 'list targets') {
    console.log(connected.map(({ id }) => id).join('\n') || '[Empty]');
    return;
  }
  const operation = operations.find(
    ({ words, count }) =>
      words.every((word, i) => word === args[i]) &&
      (count === undefined || args.length === words.length + count),
  );
  if (!operation) throw new Error(`Unknown operation ${JSON.stringify(args)}`);
  const addressed = connected.filter(({ id }) => id === (target ?? id));
  if (addressed.length !== 1) throw new Error('ExecuteCommand need connect-key');
  await operation.run(addressed[0], args.slice(operation.words.length));
}

const args = await begin('xabo');
endWithPlatform();
await main(args).catch((error) => {
  console.log(`[Fail]${error.message}`);
  process.exitCode = 1;
});
