// The process-wide configuration: through what a verification reaches the device and the model.

import { DeviceDriver } from './device/driver.mjs';
import { GridLocator, ScaledLocator } from './device/locators.mjs';
import { ChatCompletionsClient } from './model/client.mjs';
import { qwenChat } from './model/qwen-chat.mjs';
import { standardChat } from './model/standard-chat.mjs';
import { withRecording } from './recording.mjs';
import { readModelSettings } from './settings.mjs';

/** @import { ImageLocator } from './device/locators.mjs' */
/** @import { History } from './history.mjs' */
/** @import { Chat, ModelClient } from './model/messages.mjs' */

/**
 * @typedef {object} Config
 * @property {(signal: AbortSignal) => DeviceDriver} createDevice Calls may overlap, so each
 *   verification has a driver of its own, with its own device and running mark.
 * @property {Chat} chat
 * @property {ModelClient} openai
 * @property {string} [logPath] Without it, nothing is recorded.
 * @property {() => History} createHistory
 * @property {ImageLocator} imageLocator
 */

/** @type {Config | undefined} */
let config;
/** @type {Config | undefined} */
let recordedConfig;

/**
 * Sets the configuration from the environment.
 * @param {string} [logPath]
 */
export function configure(logPath) {
  const settings = readModelSettings();
  const imageLocator = settings.isQwen
    ? new GridLocator()
    : new ScaledLocator(settings.isOwnDomain);
  const makeChat = settings.isQwen ? qwenChat : standardChat;
  config = {
    // There is one kind of driver, whatever UI_VERIFY_DEVICE asks for.
    createDevice: (signal) => new DeviceDriver(imageLocator, signal),
    chat: makeChat(settings, (request, context) =>
      getConfig().openai.chat.completions.create(request, context),
    ),
    openai: new ChatCompletionsClient({ baseURL: settings.baseURL, apiKey: settings.apiKey }),
    logPath,
    createHistory: () => [],
    imageLocator,
  };
  recordedConfig = undefined;
}

function requireConfig() {
  if (!config) throw new Error('Config not initialized');
  return config;
}

/** The configuration, with everything that passes through it recorded. */
export function getConfig() {
  recordedConfig ??= withRecording(requireConfig());
  return recordedConfig;
}

/** @param {Partial<Config>} members */
export function updateConfig(members) {
  config = { ...requireConfig(), ...members };
  recordedConfig = undefined;
}
