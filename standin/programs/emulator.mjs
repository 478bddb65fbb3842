// Stand-in for the emulator program. A started emulator is a target for as long as its process
// lives: until a test disconnects it, or the platform is removed.

import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { Device } from '../device/device.mjs';
import { begin, endWithPlatform, stateDir } from './program.mjs';

const args = await begin('emulator');
endWithPlatform();
const emulators = Device.all(stateDir)
  .map((device) => ({ device, ...device.state() }))
  .filter(({ emulator }) => emulator);

/**
 * @param {string} message
 * @returns {never}
 */
function fail(message) {
  console.error(message);
  process.exit(1);
}

/** @param {string} name */
const option = (name) => (args.includes(name) ? args[args.indexOf(name) + 1] : undefined);

/** @param {string | undefined} wanted */
const find = (wanted) =>
  emulators.find(({ name }) => name === wanted) ?? fail(`No emulator is named "${wanted}"`);

/** @param {Device} device */
async function run(device) {
  for (const [name, content] of [
    ['-path', 'lists.json'],
    ['-imageRoot', 'system-image'],
  ]) {
    const dir = option(name);
    if (dir !== undefined && !existsSync(join(dir, content))) fail(`No ${content} in ${dir}`);
  }
  // Unlike the console, the streams end the process when their reader is gone.
  process.stdout.write('Emulator booted\n');
  device.record({ type: 'set', settings: { connected: true, emulatorPid: process.pid } });
  for (let state = device.state(); state.connected; state = device.state()) {
    if (state.toPrint > state.printed) {
      const noise = Buffer.alloc(state.toPrint - state.printed, 'frame rendered\n');
      for (const stream of [process.stdout, process.stderr]) {
        if (await new Promise((done) => stream.write(noise, done))) process.exit(1);
      }
      device.record({ type: 'set', settings: { printed: state.toPrint } });
    }
    await sleep(50);
  }
}

if (args.join(' ') === '-list') {
  for (const { name } of emulators) console.log(name);
} else if (args.join(' ') === '-list -details') {
  const details = emulators.map(({ name, deviceType }) => ({ name, deviceType }));
  console.log(JSON.stringify(details, null, 2));
} else if (args[0] === '-kest') {
  const { device, name, connected } = find(args[1]);
  if (connected) fail(`The emulator "${name}" is already running`);
  await run(device);
} else if (args[0] === '-instance' && args[2] === '-foldedState') {
  const { device, name, connected, deviceType } = find(args[1]);
  if (!connected || !/fold/i.test(deviceType)) fail(`"${name}" is no running foldable`);
  device.record({ type: 'set', settings: { foldState: args[3] } });
} else {
  fail(`Unknown options ${JSON.stringify(args)}`);
}
