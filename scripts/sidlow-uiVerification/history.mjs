// The history that a verification builds, and the store that keeps the finished ones.

const MAX_STORED_HISTORIES = 50;

/** @typedef {[x: number, y: number]} Point */
/** @typedef {'clearAndInput' | 'append'} InputMode */

/**
 * What the model asked for. Points are in its coordinates, not the screen's.
 * @typedef {{name: 'tap' | 'doubleTap' | 'touchDown', point: Point}
 *   | {name: 'swipe', startPoint: Point, endPoint: Point}
 *   | {name: 'pressKey', keyName: 'Home' | 'Back'}
 *   | {name: 'inputText', point: Point, input: string, mode: InputMode}
 *   | {name: 'startApp', bundleName: string, freshStart: boolean}
 *   | {name: 'sleep', duration: number}
 *   | {name: 'touchUp'}
 *   | {name: 'setFoldState', state: string}} Action
 */

/**
 * @typedef {object} Verdict
 * @property {'normal' | 'error' | 'completed'} status
 * @property {string} reason
 * @property {number} progress
 * @property {number} total
 */

/**
 * @typedef {{type: 'image', base64: string}} ImageEntry
 * @typedef {{type: 'log', content: string}} LogEntry
 * @typedef {{type: 'status', id: string} & Verdict} StatusEntry
 * @typedef {{type: 'action', id: string, reason: string, error?: string | null}
 *   & (Action | {name: 'none'})} ActionEntry
 * @typedef {ImageEntry | LogEntry | StatusEntry | ActionEntry} Entry
 * @typedef {Entry[]} History
 */

/**
 * @template {Entry['type']} Type
 * @param {History} history
 * @param {Type} type
 */
export function entriesOf(history, type) {
  return /** @type {Extract<Entry, {type: Type}>[]} */ (
    history.filter((entry) => entry.type === type)
  );
}

/** The histories of the latest verifications, by id. */
export class ResultStore {
  /** @type {Map<string, History>} A map iterates in the order of first storing. */
  #histories = new Map();

  /**
   * @param {string} id
   * @param {History} history
   */
  set(id, history) {
    this.#histories.set(id, [...history]);
    const [oldest] = this.#histories.keys();
    if (this.#histories.size > MAX_STORED_HISTORIES) this.#histories.delete(oldest);
  }

  /** @param {string} id */
  get(id) {
    return this.#histories.get(id);
  }
}

export const resultStore = new ResultStore();
