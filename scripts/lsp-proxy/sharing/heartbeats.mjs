// Finds the clients that are still connected but no longer answer.

import { log } from '../log.mjs';

export const HEARTBEAT = 'quenta/heartbeat';

const INTERVAL_MS = 120_000;
const TIMEOUT_MS = 15_000;

export class Heartbeats {
  #interval;
  #timeout;
  /** @type {NodeJS.Timeout | undefined} */
  #ticker;
  /** @type {Map<unknown, {clientId: string, timer: NodeJS.Timeout}>} By the heartbeat's id. */
  #pending = new Map();

  constructor(interval = INTERVAL_MS, timeout = TIMEOUT_MS) {
    this.#interval = interval;
    this.#timeout = timeout;
  }

  /** @param {() => void} beat Sends a heartbeat to every client, and `expect`s each answer. */
  start(beat) {
    this.#ticker = setInterval(beat, this.#interval);
    log.info(`[Proxy] Heartbeat timer started (interval: ${this.#interval / 60_000} min)`);
  }

  /**
   * @param {number} id
   * @param {string} clientId
   * @param {() => void} onSilence
   */
  expect(id, clientId, onSilence) {
    const timer = setTimeout(() => {
      this.#pending.delete(id);
      onSilence();
    }, this.#timeout);
    this.#pending.set(id, { clientId, timer });
  }

  /**
   * @param {unknown} id
   * @returns {boolean} Whether it is the id of a heartbeat.
   */
  settle(id) {
    clearTimeout(this.#pending.get(id)?.timer);
    return this.#pending.delete(id);
  }

  /** Gives every client its full time again, after a while in which we were not listening. */
  extend() {
    for (const { timer } of this.#pending.values()) timer.refresh();
  }

  /** @param {string} clientId */
  forget(clientId) {
    for (const [id, pending] of this.#pending) if (pending.clientId === clientId) this.settle(id);
  }

  stop() {
    clearInterval(this.#ticker);
    for (const id of this.#pending.keys()) this.settle(id);
  }
}
