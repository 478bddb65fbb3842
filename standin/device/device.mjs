// One stand-in device. Its state is an append-only file of events, so any number of processes may
// change and read it at once. Tests get one from `Platform.addDevice` or `Platform.addEmulator`.

import { appendFileSync, existsSync, mkdirSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { writeFile } from '../files.mjs';
import { replay } from './state.mjs';

/** @typedef {import('./state.mjs').DeviceEvent} DeviceEvent */
/** @typedef {import('./state.mjs').Settings} Settings */

export const SAMPLE_BUNDLE = 'com.example.tally';
export const FAULT_DIR = '/data/log/faultlog/faultlogger';
/** The folder, inside a device's own, that stands for its "/". */
export const ROOT_FOLDER = '_device_root_';

export class Device {
  /**
   * @param {string} stateDir
   * @param {string} id The connector's target id.
   */
  constructor(stateDir, id) {
    this.id = id;
    this.dir = join(stateDir, 'devices', encodeURIComponent(id));
  }

  /**
   * Every device, connected or not, in the order of their ids.
   * @param {string} stateDir
   */
  static all(stateDir) {
    const dir = join(stateDir, 'devices');
    const ids = existsSync(dir) ? readdirSync(dir).map(decodeURIComponent).sort() : [];
    return ids.map((id) => new Device(stateDir, id));
  }

  /** What the device is like now. Read it anew after each change. */
  state() {
    const path = join(this.dir, 'events.jsonl');
    // The last piece is empty, or a line that is still being written.
    const lines = existsSync(path) ? readFileSync(path, 'utf8').split('\n').slice(0, -1) : [];
    return replay(lines.map((line) => JSON.parse(line)));
  }

  /**
   * Where a path of the device lies on this machine.
   * @param {string} devicePath
   */
  path(devicePath) {
    return join(this.dir, ROOT_FOLDER, join('/', devicePath));
  }

  /** The names in a directory of the device. */
  files(devicePath = '/data/local/tmp') {
    return readdirSync(this.path(devicePath)).sort();
  }

  /**
   * Changes settings. `{connected: false}` unplugs a device and ends an emulator's process.
   * @param {Partial<Settings>} settings
   */
  set(settings) {
    mkdirSync(this.path('/data/local/tmp'), { recursive: true });
    this.record({ type: 'set', settings });
  }

  /** Installs an app like the sample without building it. */
  install(bundleName = SAMPLE_BUNDLE, abilities = ['EntryAbility']) {
    this.record({ type: 'install', package: { bundleName, module: 'entry', abilities } });
  }

  /** Starts an app, or brings it to the front. */
  launch(bundleName = SAMPLE_BUNDLE, ability = 'EntryAbility') {
    this.record({ type: 'start', bundleName, ability });
  }

  /**
   * Makes a running app write to the device's log.
   * @param {string} text One or more lines.
   */
  log(text, bundleName = SAMPLE_BUNDLE) {
    this.record({ type: 'log', bundleName, text });
  }

  /**
   * Leaves a fault log.
   * @param {string} name Such as "jscrash-com.example.tally-1".
   */
  addFault(name, text = 'Reason: TypeError\n') {
    writeFile(this.path(`${FAULT_DIR}/${name}`), text);
  }

  /**
   * Makes a started emulator print this much more on each of its two streams. `state().printed`
   * follows once that is done; if nobody holds the pipes, the emulator dies instead.
   * @param {number} bytes
   */
  print(bytes) {
    this.record({ type: 'print', bytes });
  }

  /** @param {DeviceEvent} event */
  record(event) {
    appendFileSync(join(this.dir, 'events.jsonl'), `${JSON.stringify(event)}\n`);
  }
}
