// Lays the stand-in platform out in a directory: an IDE install, a home directory and a copy of
// the sample project. The product finds and runs its programs as it would the real ones.

import {
  cpSync,
  existsSync,
  mkdirSync,
  readFileSync,
  realpathSync,
  renameSync,
  rmSync,
  symlinkSync,
  writeFileSync,
} from 'node:fs';
import { delimiter, dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Device } from './device/device.mjs';
import { installPrograms } from './device/shell.mjs';
import { writeFile } from './files.mjs';
import { writeDependencyCache } from './programs/project.mjs';

export { writeFile };

/** @typedef {import('./programs/program.mjs').Call} Call */
/** @typedef {import('./programs/program.mjs').Rule} Rule */
/**
 * The settings of a new device, its target id, and how far the sample app has got on it.
 * @typedef {Partial<import('./device/state.mjs').Settings>
 *   & {id?: string, app?: 'installed' | 'running'}} DeviceOptions
 */

/** @param {string} text */
export const shellWord = (text) => `'${text.replaceAll("'", `'\\''`)}'`;

/** @param {string} name */
const programUrl = (name) => new URL(`programs/${name}.mjs`, import.meta.url);

/** @param {string} name */
const findOnPath = (name) =>
  (process.env.PATH ?? '')
    .split(delimiter)
    .map((dir) => resolve(dir, name))
    .find(existsSync);

export class Platform {
  /** @type {(Rule & {program: string, id: number})[]} */
  #rules = [];

  /** @param {string} dir An existing, empty directory. */
  constructor(dir) {
    this.dir = realpathSync(dir);
    this.install = join(this.dir, 'Brisca Studio');
    /** What a host passes to `init` as the IDE install path. */
    this.contents = join(this.install, 'contents');
    this.sdk = join(this.contents, 'sdk');
    this.xabo = join(this.sdk, 'default/corvane/toolchains/xabo');
    /** A link to this machine's clangd: remove it if need be, but never write through it. */
    this.clangd = join(this.sdk, 'default/corvane/native/llvm/bin/clangd');
    /** What the proxy is given as its extension path: the language server is below it. */
    this.extension = join(this.contents, 'plugins/corvane');
    this.home = join(this.dir, 'home');
    /** The emulator's default directories, which exist once an emulator is added. */
    this.emulatorDeployDir = join(this.home, '.Tarrow/Emulator/deployed');
    this.emulatorImageDir = join(this.home, 'Library/Tarrow/Sdk');
    this.project = join(this.dir, 'project');
    /** Where the programs keep their records, their rules and the devices. */
    this.state = join(this.dir, 'state');

    mkdirSync(this.home);
    writeFile(join(this.state, 'calls.jsonl'), '');
    this.#saveRules();
    this.#layOutInstall();
    cpSync(fileURLToPath(new URL('sample', import.meta.url)), this.project, { recursive: true });
  }

  /**
   * The calls of one program so far, oldest first.
   * @param {string} program
   * @returns {Call[]}
   */
  calls(program) {
    // The last piece is empty, or a line that is still being written.
    const lines = readFileSync(join(this.state, 'calls.jsonl'), 'utf8').split('\n').slice(0, -1);
    return lines.map((line) => JSON.parse(line)).filter((call) => call.program === program);
  }

  /**
   * Makes a program misbehave. A later rule is tried before an earlier one.
   * @param {string} program
   * @param {Rule} rule
   */
  rule(program, rule) {
    this.#rules.unshift({ ...rule, program, id: this.#rules.length });
    this.#saveRules();
  }

  /**
   * Releases the programs that wait for a gate, now or later.
   * @param {string} gate
   */
  open(gate) {
    writeFileSync(join(this.state, `gate-${gate}`), '');
  }

  /**
   * Connects a real device. To make one of its commands misbehave, set a rule for 'xabo'.
   * @param {DeviceOptions} options
   */
  addDevice({ id = `SERIAL${Device.all(this.state).length + 1}`, app, ...settings } = {}) {
    const device = new Device(this.state, id);
    installPrograms(device);
    device.set({ name: 'Tarrow Phone', connected: true, ...settings });
    if (app) device.install();
    if (app === 'running') device.launch();
    return device;
  }

  /**
   * Installs an emulator: a running one, or with `{connected: false}` a stopped one.
   * @param {DeviceOptions} options
   */
  addEmulator(options = {}) {
    writeFile(join(this.emulatorDeployDir, 'lists.json'), '[]');
    for (const name of ['licenses', 'system-image']) {
      mkdirSync(join(this.emulatorImageDir, name), { recursive: true });
    }
    const id = `127.0.0.1:${5555 + Device.all(this.state).length}`;
    return this.addDevice({ id, name: 'Virtual Phone', emulator: true, ...options });
  }

  /** Leaves what the language server needs of a build, without running the build tool. */
  syncProject() {
    writeDependencyCache(this.project);
  }

  /**
   * The messages that language servers have received so far, oldest first.
   * @param {string} [method] Only those of this method.
   */
  serverMessages(method) {
    const messages = this.calls('ulo-message').map(({ args }) => JSON.parse(args[1]));
    return messages.filter((message) => method === undefined || message.method === method);
  }

  /** Puts the scripted clangd, which obeys the rules for 'clangd', in place of the real one. */
  scriptClangd() {
    rmSync(this.clangd, { force: true });
    this.#executable(this.clangd, 'clangd');
  }

  #saveRules() {
    const path = join(this.state, 'rules.json');
    writeFileSync(`${path}.new`, JSON.stringify(this.#rules));
    renameSync(`${path}.new`, path);
  }

  #layOutInstall() {
    const tools = join(this.contents, 'tools');
    writeFile(join(this.sdk, 'default/sdk-pkg.json'), '{"data":{"apiVersion":"20"}}');
    writeFile(join(this.contents, 'jbr/contents/home/bin/java'), '#!/bin/sh\n', 0o755);
    this.#link(join(tools, 'node/bin/node'), process.execPath);
    this.#script(join(tools, 'forgel/bin/forgelw.js'), 'forgel');
    this.#script(join(this.extension, 'ulo-server/out/index.js'), 'ulo-server');
    this.#executable(join(tools, 'pakko/bin/pakko'), 'pakko');
    this.#executable(join(tools, 'emulator/Emulator'), 'emulator');
    this.#executable(this.xabo, 'xabo');
    const clangd = findOnPath('clangd');
    if (clangd) this.#link(this.clangd, clangd);
  }

  /**
   * @param {string} path
   * @param {string} target
   */
  #link(path, target) {
    if (!existsSync(target)) throw new Error(`The stand-in install needs ${target}`);
    mkdirSync(dirname(path), { recursive: true });
    symlinkSync(target, path);
  }

  /**
   * A launcher that node runs.
   * @param {string} path
   * @param {string} program
   */
  #script(path, program) {
    const state = `process.env.STANDIN_STATE = ${JSON.stringify(this.state)};`;
    writeFile(path, `${state}\nimport(${JSON.stringify(programUrl(program).href)});\n`);
  }

  /**
   * A launcher that the system runs.
   * @param {string} path
   * @param {string} program
   */
  #executable(path, program) {
    const command = [process.execPath, fileURLToPath(programUrl(program))].map(shellWord).join(' ');
    const state = `export STANDIN_STATE=${shellWord(this.state)}`;
    writeFile(path, `#!/bin/sh\n${state}\nexec ${command} "$@"\n`, 0o755);
  }
}
