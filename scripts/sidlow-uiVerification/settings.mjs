// What the agent reads from its environment.

import { mkdirSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

const DEFAULT_MAX_LOG_FOLDERS = 50;

/**
 * @typedef {object} ModelSettings
 * @property {string} apiKey
 * @property {string} baseURL
 * @property {string} model
 * @property {boolean} isQwen Whether the model writes its calls as text, in pixel coordinates.
 * @property {boolean} isOwnDomain Whether the service is the platform maker's own.
 */

/** @returns {ModelSettings} */
export function readModelSettings(env = process.env) {
  /** @param {string} name */
  const read = (name) => env[`UI_VERIFY_${name}`] ?? env[`RC_${name}`] ?? '';
  const baseURL = read('BASE_URL');
  const model = read('MODEL_NAME');
  const ownDomain = env.UI_VERIFY_OWN_DOMAIN ?? '';
  return {
    apiKey: read('API_KEY'),
    baseURL,
    model,
    isQwen: /qwen2\.5/i.test(model),
    isOwnDomain: ownDomain !== '' && baseURL.includes(ownDomain),
  };
}

/** The environment for the programs that the agent starts, none of which needs the API key. */
export function childEnvironment() {
  return { ...process.env, UI_VERIFY_API_KEY: undefined, RC_API_KEY: undefined };
}

/** The path of the device connector, or its bare name. */
export function getXaboCommand(env = process.env) {
  const inInstall = env.BRISCA_PATH && join(env.BRISCA_PATH, 'sdk/default/corvane/toolchains/xabo');
  return env.UI_VERIFY_XABO_PATH || env.RC_XABO_PATH || inInstall || 'xabo';
}

/** The path of the IDE's emulator program, when the install is known. */
export function getEmulatorCommand(env = process.env) {
  return env.BRISCA_PATH ? join(env.BRISCA_PATH, 'tools/emulator/Emulator') : null;
}

/** How many record folders are kept. A setting that is not a number keeps them all. */
export function maxLogFolders(env = process.env) {
  const limit = Number.parseInt(env.UI_VERIFY_MAX_LOG_FOLDERS ?? `${DEFAULT_MAX_LOG_FOLDERS}`, 10);
  return Number.isNaN(limit) ? Number.POSITIVE_INFINITY : limit;
}

/** The agent's place in the system's temporary directory. */
export const temporaryDirectory = () => join(tmpdir(), 'ui-verification');

/**
 * Chooses and creates the log directory, and returns its absolute path.
 * @param {string | undefined} argument The directory named on the command line.
 */
export function prepareLogDirectory(argument) {
  const path = resolve(process.env.LOG_PATH || argument || temporaryDirectory());
  if (statSync(path, { throwIfNoEntry: false })?.isDirectory() === false) {
    throw new Error(`Log path ${path} is not a directory`);
  }
  mkdirSync(path, { recursive: true });
  return path;
}
