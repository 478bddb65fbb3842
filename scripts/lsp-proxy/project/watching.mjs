// What both watchers are made of.

import { watch } from 'node:fs';
import { messageOf } from '../../shared/values.mjs';
import { log } from '../log.mjs';

export const DEBOUNCE_MS = 500;

/** Runs an action once a burst of triggers is over. */
export class Debouncer {
  #delay;
  #action;
  /** @type {NodeJS.Timeout | undefined} */
  #timer;

  /**
   * @param {number} delay In milliseconds.
   * @param {() => void} action
   */
  constructor(delay, action) {
    this.#delay = delay;
    this.#action = action;
  }

  trigger() {
    this.cancel();
    this.#timer = setTimeout(this.#action, this.#delay);
  }

  cancel() {
    clearTimeout(this.#timer);
  }
}

/**
 * A watch that cannot be set up, or fails later, is only logged.
 * @param {string} directory
 * @param {{prefix: string, recursive?: boolean}} options The prefix is that of the log record.
 * @param {(name: string) => void} onEvent Gets the path below the directory, with forward slashes.
 */
export function watchDirectory(directory, { prefix, recursive = false }, onEvent) {
  /** @param {unknown} error */
  const report = (error) => log.error(`${prefix} Cannot watch ${directory}: ${messageOf(error)}`);
  try {
    return watch(directory, { recursive }, (_, name) => {
      if (name) onEvent(name.replaceAll('\\', '/'));
    }).on('error', report);
  } catch (error) {
    report(error);
    return undefined;
  }
}
