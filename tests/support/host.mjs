// Drives the built addon as a host does. The addon's state is process-wide, so each host is a
// process of its own. When its test ends it must exit cleanly and by itself, having written
// nothing to its standard output.

import assert from 'node:assert/strict';
import { fork } from 'node:child_process';
import { mkdirSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { buildDir, createPlatform, defer, projectRoot } from './fixture.mjs';

/** A run under a sanitizer names the runtime that its build of the addon needs. */
const preload = process.env.SIDLOW_TEST_PRELOAD;
export const addonPath = preload ? join(buildDir, 'sidlow-mcp-server.node') : projectRoot;

export class Host {
  #child;
  #pending = new Map();
  #nextId = 0;
  #ended;
  #stdout = '';
  stderr = '';

  constructor(t, platform, env = {}, module = addonPath) {
    this.platform = platform;
    this.logDir = join(platform.dir, 'sidlow-mcp-server/logs');
    /** The host's temporary directory. */
    this.tmp = join(platform.dir, 'tmp');
    mkdirSync(this.tmp, { recursive: true });

    const { PATH, ASAN_OPTIONS, UBSAN_OPTIONS } = process.env;
    const sanitizer = preload && { LD_PRELOAD: preload, ASAN_OPTIONS, UBSAN_OPTIONS };
    this.#child = fork(new URL('host-process.mjs', import.meta.url), [module], {
      cwd: platform.dir,
      env: { PATH, HOME: platform.home, TMPDIR: this.tmp, ...sanitizer, ...env },
      execArgv: [],
      serialization: 'advanced',
      stdio: ['ignore', 'pipe', 'pipe', 'ipc'],
    });
    this.pid = this.#child.pid;
    this.#child.stdout.setEncoding('utf8').on('data', (text) => {
      this.#stdout += text;
    });
    this.#child.stderr.setEncoding('utf8').on('data', (text) => {
      this.stderr += text;
    });
    this.#child.on('message', ({ id, value, error }) => {
      const { resolve, reject } = this.#pending.get(id);
      this.#pending.delete(id);
      if (error === undefined) resolve(value);
      else reject(new Error(error));
    });

    const once = (emitter, event) => new Promise((done) => emitter.once(event, done));
    const { stdout, stderr } = this.#child;
    this.#ended = Promise.all([
      once(this.#child, 'exit'),
      once(stdout, 'end'),
      once(stderr, 'end'),
    ]);
    this.#ended.then(() => {
      for (const { reject } of this.#pending.values()) {
        reject(new Error(`The host ended: ${this.stderr}`));
      }
    });
    defer(t, () => this.exit());
  }

  /** Runs `action(addon, ...args)` in the host. It sees `require`, but none of the test's names. */
  run(action, ...args) {
    return new Promise((resolve, reject) => {
      const id = this.#nextId++;
      this.#pending.set(id, { resolve, reject });
      // Sending fails only to a host that is ending, and its end rejects what is pending.
      this.#child.send({ id, source: action.toString(), args }, () => {});
    });
  }

  /** Calls one of the addon's four functions. */
  invoke(name, ...args) {
    return this.run((addon, name, ...args) => addon[name](...args), name, ...args);
  }

  /** Calls `init`, for the platform's own project and install unless told otherwise. */
  init({ project, install, baseUrl, apiKey, model } = {}) {
    const { dir, project: sample, contents } = this.platform;
    return this.invoke('init', dir, project ?? sample, install ?? contents, baseUrl, apiKey, model);
  }

  /** Calls a tool that answers with one text: gives `{ text }` and the result's other members. */
  async call(name, args = {}) {
    const answer = await this.invoke('callTool', name, JSON.stringify(args));
    const { content, ...rest } = JSON.parse(answer);
    assert.deepEqual(content, [{ type: 'text', text: content[0].text }]);
    return { text: content[0].text, ...rest };
  }

  logFile() {
    const name = readdirSync(this.logDir).find((each) => each.endsWith(`-${this.pid}.log`));
    return join(this.logDir, name);
  }

  /** The text of the addon's log file. */
  log() {
    return readFileSync(this.logFile(), 'utf8');
  }

  /** Lets the host end: by itself when it is idle, by `process.exit()` while calls are pending. */
  async exit() {
    if (this.#child.killed) return;
    if (this.#child.connected && this.#pending.size > 0) {
      this.run(() => process.exit()).catch(() => {});
    } else if (this.#child.connected) {
      this.#child.disconnect();
    }
    await this.#ended;
    assert.equal(this.#child.exitCode, 0, `${this.#child.signalCode}: ${this.stderr}`);
    assert.equal(this.#stdout, '');
  }

  async kill() {
    this.#child.kill('SIGKILL');
    await this.#ended;
  }
}

/** A new platform, and a host that has called `init` on it. */
export async function startHost(t, { env, ...values } = {}) {
  const platform = createPlatform(t);
  const host = new Host(t, platform, env);
  await host.init(values);
  return { host, platform };
}

/** For `assert.rejects`: the rejection of a tool that ended with this MCP error. */
export function mcpError(message, code = -32603) {
  return { message: `McpError { code: ${code}, message: ${JSON.stringify(message)}, data: None }` };
}
