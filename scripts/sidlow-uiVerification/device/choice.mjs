// Listing the connected devices under names that a user knows, and choosing one.

import { linesOf, xabo, xaboShell } from './connector.mjs';

/** @import { Shell } from './connector.mjs' */

/** @typedef {{serial: string, name: string}} Device */

export const EMULATOR_NAME_PARAM = 'tavi.qemu.kest.name';

/**
 * @param {Shell} shell
 * @param {string} name
 */
export const getParam = async (shell, name) => (await shell(`param get ${name}`)).trim();

/**
 * The serials of the connected devices.
 * @param {AbortSignal} signal
 */
async function listDevices(signal) {
  return linesOf(await xabo(['list', 'targets'], '', signal))
    .filter((line) => !line.startsWith('[Empty]'))
    .map((line) => line.split(/\s/)[0]);
}

/**
 * A device that cannot be asked for its name is left out.
 * @param {AbortSignal} signal
 * @returns {Promise<Device[]>}
 */
export async function listDevicesWithName(signal) {
  const devices = (await listDevices(signal)).map(async (serial) => {
    /** @type {Shell} */
    const shell = (commandLine) => xaboShell(commandLine, serial, signal);
    return { serial, name: await getDeviceName(shell, serial).catch(() => '') };
  });
  return (await Promise.all(devices)).filter(({ name }) => name);
}

/**
 * @param {Shell} shell
 * @param {string} serial
 */
export async function getDeviceName(shell, serial) {
  const emulator = await getParam(shell, EMULATOR_NAME_PARAM);
  if (emulator && !emulator.includes('errNum')) return emulator;
  const product = await getParam(shell, 'const.product.name');
  if (product && product !== 'emulator') return product;
  const model = await getParam(shell, 'const.product.model');
  if (!model || model === 'emulator') return serial;
  return stripBrandPrefix(model, await getParam(shell, 'const.product.brand'));
}

/**
 * @param {string} model
 * @param {string} brand
 */
function stripBrandPrefix(model, brand) {
  if (model.slice(0, brand.length).toLowerCase() !== brand.toLowerCase()) return model;
  const rest = model.slice(brand.length).replace(/^[-_]+/, '');
  return rest.trim() || model;
}

/**
 * @param {Device[]} devices
 * @param {string | undefined} request A serial, or part of a name.
 */
export function chooseDevice(devices, request) {
  /** @param {Device[]} some */
  const list = (some) => some.map(({ name, serial }) => `  - ${name} (${serial})`).join('\n');

  if (devices.length === 0) {
    throw new Error(
      'No active devices found. Please start an emulator or connect a physical device.',
    );
  }
  if (!request) {
    if (devices.length === 1) return devices[0];
    throw new Error(
      `Multiple devices found. Please specify a target device using \`--device <Name>\` or \`--device <ID>\`.\nAvailable devices:\n${list(devices)}`,
    );
  }
  const candidates = devices.filter(
    ({ serial, name }) => serial === request || name.toLowerCase().includes(request.toLowerCase()),
  );
  if (candidates.length === 1) return candidates[0];
  throw new Error(
    candidates.length > 1
      ? `Multiple devices match "${request}". Please use a serial instead:\n${list(candidates)}`
      : `Device "${request}" not found. Available devices:\n${list(devices)}`,
  );
}
