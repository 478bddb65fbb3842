// The bundled clangd wrapper, run as the addon runs it, and its lookups.

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { rmSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { pathToFileURL } from 'node:url';
import { findClangd, findWorkspaceRoot } from '../../scripts/clangd-wrapper/locate.mjs';
import { encodeFrame, FrameReader } from '../../scripts/shared/lsp-frame.mjs';
import { writeFile } from '../../standin/platform.mjs';
import { bundled, createPlatform, defer, until } from '../support/fixture.mjs';
import { exists } from '../support/processes.mjs';
import { frame } from '../support/proxy.mjs';

/** What a rule prints to make the scripted clangd count as ready. */
const READY = frame({ id: 1, result: {} }).toString();

/** A running wrapper, and what it has said so far. */
class Wrapper {
  messages = [];
  log = '';

  constructor(t) {
    this.platform = createPlatform(t);
    const { project, contents } = this.platform;
    this.source = join(project, 'entry/src/main/cpp/tally.cpp');
    this.child = spawn(process.execPath, [bundled('clangd-wrapper.cjs')], {
      cwd: project,
      env: { ...process.env, BRISCA_HOME: contents },
    });
    this.exitCode = once(this.child, 'close').then(([code]) => code);
    // A wrapper that is made to fail may be gone before the handshake is written.
    this.child.stdin.on('error', () => {});
    const reader = new FrameReader();
    this.child.stdout.on('data', (chunk) => {
      for (const { body } of reader.read(chunk)) this.messages.push(JSON.parse(body));
    });
    this.child.stderr.setEncoding('utf8').on('data', (text) => {
      this.log += text;
    });
    defer(t, () => this.loseHost());
  }

  send(...messages) {
    this.child.stdin.write(Buffer.concat(messages.map(frame)));
  }

  request(id, method, params = null) {
    this.send({ id, method, params });
    return until(() => this.messages.find((message) => message.id === id));
  }

  async initialize() {
    const params = { rootUri: pathToFileURL(this.platform.project).href, capabilities: {} };
    const answer = await this.request(1, 'initialize', params);
    this.send({ method: 'initialized', params: {} });
    return answer;
  }

  writeDatabase() {
    const directory = join(this.source, '..');
    const entry = { directory, file: this.source, command: 'c++ -Iinclude -c tally.cpp' };
    const path = join(this.platform.project, '.idea/.brisca/cxx/compile_commands.json');
    writeFile(path, JSON.stringify([entry]));
  }

  async start() {
    this.writeDatabase();
    await this.initialize();
  }

  open(text) {
    const uri = pathToFileURL(this.source).href;
    const textDocument = { uri, languageId: 'cpp', version: 1, text };
    this.send({ method: 'textDocument/didOpen', params: { textDocument } });
  }

  async diagnostics() {
    const published = ({ method }) => method === 'textDocument/publishDiagnostics';
    return (await until(() => this.messages.find(published))).params.diagnostics;
  }

  /** Brings the real clangd up, and yields its process id, which it logs. */
  async startReal() {
    await this.start();
    this.open('');
    await this.diagnostics();
    return Number((await until(() => /PID: (\d+)\n/.exec(this.log)))[1]);
  }

  /** Starts the scripted clangd under a rule, and yields its process id. */
  async startScripted(rule) {
    this.platform.scriptClangd();
    this.platform.rule('clangd', rule);
    await this.start();
    return (await until(() => this.platform.calls('clangd')[0])).pid;
  }

  /** All that the wrapper sees of a host that exits or is killed. */
  loseHost() {
    for (const pipe of this.child.stdio) pipe.destroy();
    return this.exitCode;
  }
}

describe('the clangd wrapper', { concurrency: 4, timeout: 240_000 }, () => {
  test('answers before the database exists, then serves from real clangd', async (t) => {
    const wrapper = new Wrapper(t);
    const { result } = await wrapper.initialize();
    assert.equal(result.capabilities.textDocumentSync.openClose, true);
    // The header is found only through the database.
    wrapper.open('#include "tally.h"\nint sum = add(1, 未知);\n');
    assert.deepEqual((await wrapper.request(2, 'workspace/symbol', { query: '' })).error, {
      code: -32002,
      message: 'clangd backend is not ready yet',
    });
    assert.deepEqual((await wrapper.request(3, 'initialize', {})).error, {
      code: -32600,
      message: 'initialize has already been received',
    });

    wrapper.writeDatabase();
    const problems = (await wrapper.diagnostics()).map(({ message }) => message);
    assert.deepEqual(problems, ["Use of undeclared identifier '未知'"]);
    assert.ok((await wrapper.request(4, 'workspace/symbol', { query: 'add' })).result);
    assert.equal((await wrapper.request(5, 'shutdown')).result, null);
    wrapper.send({ method: 'exit' });
    assert.equal(await wrapper.exitCode, 0);
    assert.equal(wrapper.messages.filter(({ id }) => id === 1).length, 1);
  });

  test('replays the handshake, then the held documents, and nothing else', async (t) => {
    const wrapper = new Wrapper(t);
    // A request of clangd's own that happens to have the id of "initialize".
    const early = { jsonrpc: '2.0', id: 1, method: 'window/workDoneProgress/create' };
    await wrapper.startScripted({ stdout: frame(early).toString(), stallUntil: 'up' });
    const held = ['didOpen', 'didChange', 'didSave', 'didClose'].map((n) => `textDocument/${n}`);
    wrapper.send({ method: '$/setTrace' }, { id: 8, result: 0 });
    wrapper.send(...held.map((method) => ({ method })));
    await wrapper.request(2, 'textDocument/hover');
    assert.equal(wrapper.messages.length, 2);

    wrapper.platform.open('up');
    await until(() => wrapper.messages.length > 2);
    wrapper.send({ method: '$/cancelRequest' }, { id: 9, result: 0 });
    await wrapper.request(3, 'shutdown');
    assert.deepEqual(wrapper.messages[2], early);
    assert.deepEqual(
      wrapper.messages.slice(3, -1).map(({ params }) => params.method ?? params.id),
      ['initialize', 'initialized', ...held, '$/cancelRequest', 9, 'shutdown'],
    );
  });

  for (const [name, shutdown, code] of [
    ['after "shutdown"', true, 0],
    ['without "shutdown"', false, 1],
  ]) {
    test(`"exit" ${name} ends it, and a clangd that is still starting`, async (t) => {
      const wrapper = new Wrapper(t);
      const pid = await wrapper.startScripted({ stallUntil: 'never' });
      if (shutdown) {
        assert.equal((await wrapper.request(2, 'shutdown')).result, null);
        await until(() => !exists(pid));
      }
      wrapper.send({ method: 'exit' });
      assert.equal(await wrapper.exitCode, code);
      assert.ok(!exists(pid));
    });
  }

  test('the end of its input is no failure', async (t) => {
    const wrapper = new Wrapper(t);
    wrapper.child.stdin.end();
    assert.equal(await wrapper.exitCode, 0);
  });

  for (const [name, prepare] of Object.entries({
    'the database is awaited': async (wrapper) => void (await wrapper.initialize()),
    'clangd starts': (wrapper) => wrapper.startScripted({ stallUntil: 'never' }),
    'clangd runs': (wrapper) => wrapper.startReal(),
    'clangd is frozen': async (wrapper) => {
      const pid = await wrapper.startReal();
      process.kill(pid, 'SIGSTOP');
      return pid;
    },
  })) {
    test(`nothing outlives a host that goes while ${name}`, async (t) => {
      const wrapper = new Wrapper(t);
      const pid = await prepare(wrapper);
      await wrapper.loseHost();
      assert.ok(pid === undefined || !exists(pid));
    });
  }

  for (const [name, provoke, log] of [
    [
      'clangd is missing',
      (wrapper) => {
        rmSync(wrapper.platform.clangd);
        return wrapper.start();
      },
      /^Failed to start clangd: BRISCA_HOME is set to ".*", but clangd was not found\. .*\n$/,
    ],
    [
      'clangd cannot be run',
      (wrapper) => {
        rmSync(wrapper.platform.clangd);
        writeFile(wrapper.platform.clangd, '', 0o644);
        return wrapper.start();
      },
      /^Failed to start clangd: .*EACCES\n$/,
    ],
    [
      'clangd is killed',
      async (wrapper) => process.kill(await wrapper.startReal(), 'SIGKILL'),
      /PID/,
    ],
    [
      'clangd dies, and a child holds its pipes',
      (wrapper) =>
        wrapper.startScripted({ stderr: 'crash', daemonUntil: 'never', signal: 'SIGKILL' }),
      /^crash$/,
    ],
    [
      'clangd sends no JSON',
      (wrapper) => wrapper.startScripted({ stdout: `${encodeFrame('{')}`, stallUntil: 'never' }),
      /^Failed to parse backend message: .+\n$/,
    ],
    [
      'the client names no length',
      (wrapper) => wrapper.child.stdin.write('Content-Type: text\r\n\r\n{}'),
      /^Failed to parse client message: Missing Content-Length header\n$/,
    ],
  ]) {
    test(`fails when ${name}`, async (t) => {
      const wrapper = new Wrapper(t);
      await provoke(wrapper);
      assert.equal(await wrapper.exitCode, 1);
      assert.match(wrapper.log, log);
      assert.ok(wrapper.platform.calls('clangd').every(({ pid }) => !exists(pid)));
    });
  }

  test('hands a slow client the last words and the exit code of clangd', async (t) => {
    const wrapper = new Wrapper(t);
    const params = '字'.repeat(1 << 20);
    const stdout = READY + frame({ method: 'last', params });
    const pid = await wrapper.startScripted({ stdout, exit: 7 });
    wrapper.child.stdout.pause();
    await until(() => !exists(pid));
    wrapper.child.stdout.resume();
    assert.equal(await wrapper.exitCode, 7);
    assert.ok(wrapper.messages.at(-1).params === params);
  });
});

test('the workspace root is the first usable of folder, URI and path', () => {
  const folder = (uri) => ({ workspaceFolders: [{ uri }], rootUri: '/uri', rootPath: 'path' });
  for (const [params, root] of [
    [folder('file:///a%20b/%E6%B5%8B%25%23+'), '/a b/测%#+'],
    [folder('file://elsewhere/a'), '/uri'],
    [{ ...folder('relative'), rootUri: 'https://example.com/' }, 'path'],
    [{ workspaceFolders: null, rootUri: null, rootPath: '' }, null],
    [null, null],
  ]) {
    assert.equal(findWorkspaceRoot(params), root);
  }
});

test('clangd is looked for in the places of each system, in order', () => {
  const below = '/sdk/default/corvane/native/llvm/bin/clangd';
  const apps = (dir) => [`${dir}/Brisca-Studio.app/Contents`, `${dir}/Brisca Studio.app/Contents`];
  for (const [platform, env, homes] of [
    ['darwin', { BRISCA_HOME: '/x/../IDE.app/' }, ['/IDE.app', '/IDE.app/Contents']],
    ['linux', { BRISCA_HOME: '/IDE.app' }, ['/IDE.app']],
    ['win32', { BRISCA_HOME: 'D:/IDE', ProgramFiles: 'C:/P' }, ['D:/IDE']],
    ['darwin', {}, [...apps('/Applications'), ...apps('/me/Applications')]],
    [
      'linux',
      { BRISCA_HOME: '' },
      ['/opt/brisca-studio', '/opt/Brisca-Studio', '/usr/local/brisca-studio'],
    ],
    ['win32', { ProgramFiles: 'C:/P' }, ['C:/P/Brisca Studio', 'C:/P/Tarrow/Brisca Studio']],
    ['win32', { LOCALAPPDATA: 'C:/L' }, ['C:/L/Programs/Brisca Studio']],
    ['aix', {}, []],
  ]) {
    const paths = homes.map((home) =>
      platform === 'win32' ? `${home}${below}.exe`.replaceAll('/', '\\') : home + below,
    );
    const find = (pathExists) => findClangd({ platform, env, homedir: () => '/me', pathExists });
    const problem = env.BRISCA_HOME
      ? `is set to "${env.BRISCA_HOME}", but clangd was not found`
      : `is not set and clangd could not be located for platform "${platform}"`;
    const checked = paths.length > 0 ? `"${paths.join('", "')}"` : 'no candidates';
    assert.throws(() => find(() => false), {
      message: `BRISCA_HOME ${problem}. Checked: ${checked}`,
    });
    if (paths.length > 0)
      assert.equal(
        find((path) => paths.slice(-2).includes(path)),
        paths.slice(-2)[0],
      );
  }
});
