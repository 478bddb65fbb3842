// Who waits for what from the language server.

import { log } from '../log.mjs';

/** @typedef {string | number} Key A file's URI or a request's id. */
/** @typedef {(method: string, params: unknown) => void} RequestCallback */

/** One callback for each key, called at most once, and one timer. */
export class RequestCallbackManager {
  /** @type {Map<Key, RequestCallback>} */
  #callbacks = new Map();
  /** @type {Map<Key, NodeJS.Timeout>} */
  #timers = new Map();

  /**
   * @param {Key} key
   * @param {RequestCallback} callback
   */
  register(key, callback) {
    this.#callbacks.set(key, callback);
  }

  /**
   * @param {Key} key
   * @param {string} method
   * @param {unknown} params
   */
  emit(key, method, params) {
    log.info(`[RequestCallbackManager] emit, method: ${method}, key: ${key}`);
    const callback = this.#callbacks.get(key);
    this.clear(key);
    callback?.(method, params);
  }

  /**
   * @param {Key} key
   * @param {string} method
   * @param {number} timeout In milliseconds.
   * @param {() => void} action
   */
  registerTimeout(key, method, timeout, action) {
    this.clearTimeout(key);
    const expire = () => {
      log.warn(`[RequestCallbackManager] timeout, key=${key}, method=${method}`);
      this.#timers.delete(key);
      action();
    };
    this.#timers.set(key, setTimeout(expire, timeout));
  }

  /** @param {Key} key */
  clearTimeout(key) {
    clearTimeout(this.#timers.get(key));
    this.#timers.delete(key);
  }

  /** @param {Key} key */
  deleteCallback(key) {
    this.#callbacks.delete(key);
  }

  /** @param {Key} key */
  hasCallback(key) {
    return this.#callbacks.has(key);
  }

  /** @param {Key} key */
  clear(key) {
    this.clearTimeout(key);
    this.deleteCallback(key);
  }
}

/** @typedef {(...args: unknown[]) => void} Callback */

/** Any number of callbacks for each key. One that throws does not keep the others from running. */
export class CallbackRegistry {
  /** @type {Map<string, Set<Callback>>} */
  #callbacks = new Map();

  /**
   * @param {string} key
   * @param {Callback} callback
   */
  register(key, callback) {
    this.#callbacks.set(key, (this.#callbacks.get(key) ?? new Set()).add(callback));
  }

  /**
   * @param {string} key
   * @param {Callback} [callback] All of the key's by default.
   */
  unregister(key, callback) {
    const callbacks = this.#callbacks.get(key);
    if (callback) callbacks?.delete(callback);
    if (!callback || callbacks?.size === 0) this.#callbacks.delete(key);
  }

  /**
   * @param {string} key
   * @param {unknown[]} args
   */
  invoke(key, ...args) {
    for (const callback of this.#callbacks.get(key) ?? []) {
      try {
        callback(...args);
      } catch (error) {
        console.error(`[CallbackRegistry] invoke("${key}") callback error:`, error);
      }
    }
  }

  /**
   * @param {string} key
   * @param {unknown[]} args
   */
  invokeOnce(key, ...args) {
    this.invoke(key, ...args);
    this.unregister(key);
  }

  /** @param {string} key */
  has(key) {
    return this.#callbacks.has(key);
  }

  clear() {
    this.#callbacks.clear();
  }
}
