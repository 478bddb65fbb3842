// The state of a stand-in device, and how its events add up to it.

import { ADD_BUTTON, contains } from './screen.mjs';

/**
 * What a test may choose, when it adds a device or later.
 * @typedef {object} Settings
 * @property {string} name The product name of a real device, the name of an emulator.
 * @property {boolean} emulator
 * @property {boolean} connected
 * @property {string} deviceType Of an emulator: "Phone", "Foldable", "TripleFold" and so on.
 * @property {number} width
 * @property {number} height
 * @property {Record<string, string | null>} params Over the usual ones; null takes one away.
 * @property {import('../programs/inspector.mjs').InspectorSettings} inspector
 */

/** @typedef {{bundleName: string, module: string, abilities: string[]}} Package */
/** @typedef {{bundleName: string, ability: string, pid: number, count: number}} App */

/**
 * @typedef {object} Activity
 * @property {Package[]} installed In the order of their installation.
 * @property {App[]} running `count` is what the app's counter shows.
 * @property {string | undefined} foreground The bundle on the screen.
 * @property {string[][]} commands Each run of a program of `programs.mjs`, as the shell split it.
 * @property {string[][]} inputs Touches and keys, such as ['click', '540', '1170'].
 * @property {string} typed What the keyboard has produced, key codes included.
 * @property {{pid: number, text: string}[]} log Since it was last cleared.
 * @property {Record<string, number>} forwards The process that serves each forwarded port.
 * @property {string[]} inspectorMessages What the UI inspector has received.
 * @property {string | undefined} foldState
 * @property {number | undefined} emulatorPid Of an emulator that the emulator program started.
 * @property {number} toPrint
 * @property {number} printed
 */

/** @typedef {Settings & Activity} State */

/**
 * @typedef {{type: 'set', settings: Partial<State>}
 *   | {type: 'param', name: string, value: string}
 *   | {type: 'install', package: Package}
 *   | {type: 'start', bundleName: string, ability: string}
 *   | {type: 'stop', bundleName: string}
 *   | {type: 'command' | 'input', words: string[]}
 *   | {type: 'log', bundleName: string, text: string}
 *   | {type: 'forward', port: string, pid?: number}
 *   | {type: 'message', text: string}
 *   | {type: 'print', bytes: number}} DeviceEvent
 */

/** @type {Record<string, string>} */
const KEY_CHARACTERS = {
  2050: ' ',
  2054: '\n',
  2056: '`',
  2061: '\\',
  2062: ';',
  2063: "'",
  '2047 2000': ')',
  '2047 2003': '#',
  '2047 2004': '$',
  '2047 2006': '^',
  '2047 2007': '&',
  '2047 2009': '(',
  '2047 2043': '<',
  '2047 2044': '>',
  '2047 2056': '~',
  '2047 2061': '|',
  '2047 2063': '"',
};
const SELECT_ALL = 'keyEvent 2072 2017';
const DELETE = '2071';
const FIRST_PID = 4100;

/**
 * @param {State} state
 * @param {string | undefined} bundleName
 */
export const findApp = (state, bundleName) =>
  state.running.find((app) => app.bundleName === bundleName);

/** @param {DeviceEvent[]} events */
export function replay(events) {
  /** @type {State} */
  const state = {
    name: '',
    emulator: false,
    connected: false,
    deviceType: 'Phone',
    width: 1080,
    height: 2340,
    params: {},
    inspector: {},
    installed: [],
    running: [],
    foreground: undefined,
    commands: [],
    inputs: [],
    typed: '',
    log: [],
    forwards: {},
    inspectorMessages: [],
    foldState: undefined,
    emulatorPid: undefined,
    toPrint: 0,
    printed: 0,
  };
  for (const [index, event] of events.entries()) apply(state, event, FIRST_PID + index);
  if (state.emulatorPid !== undefined) state.connected &&= exists(state.emulatorPid);
  return state;
}

/**
 * Whether a process of this id exists, be it only as a zombie.
 * @param {number} pid
 */
export function exists(pid) {
  try {
    return process.kill(pid, 0);
  } catch {
    return false;
  }
}

/**
 * @param {State} state
 * @param {DeviceEvent} event
 * @param {number} unusedPid
 */
function apply(state, event, unusedPid) {
  switch (event.type) {
    case 'set':
      Object.assign(state, event.settings);
      break;
    case 'param':
      state.params[event.name] = event.value;
      break;
    case 'install':
      state.installed = state.installed.filter(
        ({ bundleName, module }) =>
          bundleName !== event.package.bundleName || module !== event.package.module,
      );
      state.installed.push(event.package);
      stop(state, event.package.bundleName);
      break;
    case 'start': {
      const { bundleName, ability } = event;
      if (!findApp(state, bundleName)) {
        state.running.push({ bundleName, ability, pid: unusedPid, count: 0 });
        log(state, bundleName, `${ability} created`);
      }
      state.foreground = bundleName;
      break;
    }
    case 'stop':
      stop(state, event.bundleName);
      break;
    case 'command':
      state.commands.push(event.words);
      break;
    case 'input':
      react(state, event.words);
      state.inputs.push(event.words);
      break;
    case 'log':
      log(state, event.bundleName, event.text);
      break;
    case 'forward':
      if (event.pid) state.forwards[event.port] = event.pid;
      else delete state.forwards[event.port];
      break;
    case 'message':
      state.inspectorMessages.push(event.text);
      break;
    case 'print':
      state.toPrint += event.bytes;
      break;
  }
}

/**
 * @param {State} state
 * @param {string} bundleName
 */
function stop(state, bundleName) {
  state.running = state.running.filter((app) => app.bundleName !== bundleName);
  if (state.foreground === bundleName) state.foreground = undefined;
}

/**
 * @param {State} state
 * @param {string} bundleName
 * @param {string} lines
 */
function log(state, bundleName, lines) {
  const app = findApp(state, bundleName);
  if (app) for (const text of lines.split('\n')) state.log.push({ pid: app.pid, text });
}

/**
 * What a touch or a key does.
 * @param {State} state
 * @param {string[]} input
 */
function react(state, [kind, ...values]) {
  const app = findApp(state, state.foreground);
  if (kind === 'click' || kind === 'doubleClick') {
    if (!app || !contains(ADD_BUTTON, +values[0] / state.width, +values[1] / state.height)) return;
    app.count += kind === 'click' ? 1 : 2;
    log(state, app.bundleName, `count is ${app.count}`);
  } else if (kind === 'text' || kind === 'inputText') {
    state.typed += values.at(-1);
  } else if (kind === 'keyEvent') {
    const keys = values.join(' ');
    if (keys === 'Home' || keys === 'Back') state.foreground = undefined;
    else if (keys === DELETE && state.inputs.at(-1)?.join(' ') === SELECT_ALL) state.typed = '';
    else state.typed += KEY_CHARACTERS[keys] ?? '';
  }
}
