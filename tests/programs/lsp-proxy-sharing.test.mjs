// The bundled proxy's start and end, and how the proxies of one project share a language server.

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { once } from 'node:events';
import fs, {
  chownSync,
  existsSync,
  lchownSync,
  lstatSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  renameSync,
  rmSync,
  statSync,
  symlinkSync,
} from 'node:fs';
import { syncBuiltinESMExports } from 'node:module';
import { createConnection, createServer } from 'node:net';
import { basename, dirname, join } from 'node:path';
import { describe, test } from 'node:test';
import { socketAddress } from '../../scripts/lsp-proxy/sharing/socket.mjs';
import { withStartLock } from '../../scripts/lsp-proxy/sharing/start-lock.mjs';
import { encodeFrame } from '../../scripts/shared/lsp-frame.mjs';
import { writeFile } from '../../standin/platform.mjs';
import { bundled, createPlatform, DEEP_JSON, defer, until } from '../support/fixture.mjs';
import { exists, hasEnded } from '../support/processes.mjs';
import {
  didClose,
  didOpen,
  frame,
  Peer,
  ProxyProcess,
  readyProxy,
  sourcePath,
} from '../support/proxy.mjs';

const VAR_WARNING = "Use 'let' instead of 'var'.";

const addressOf = ({ project }) => socketAddress(project);

/** The socket, and whatever else in /tmp is named after it. */
const filesAt = (address) =>
  readdirSync('/tmp').filter((name) => name.startsWith(basename(address)));

/** Listens in place of a hosting proxy. */
async function impersonateHost(t, address) {
  const peers = [];
  const server = createServer((socket) => peers.push(new Peer(socket))).listen(address);
  defer(t, () => server.close());
  await once(server, 'listening');
  return peers;
}

/** A socket file whose listener was killed. */
function leaveDeadSocket(path) {
  mkdirSync(dirname(path), { recursive: true });
  const listenAndDie = `require('node:net').createServer().listen(process.argv[1], () => process.kill(process.pid, 'SIGKILL'))`;
  spawnSync(process.execPath, ['-e', listenAndDie, path]);
  assert.ok(lstatSync(path).isSocket());
}

/** Leaves the language server reading nothing, so that only a kill ends it. */
async function hangServer(platform, proxy) {
  platform.rule('ulo-message', { match: 'DidOpen', stallUntil: 'never' });
  proxy.send(didOpen(sourcePath(platform), ''));
  await until(() => platform.serverMessages('uloProject/onAsyncDidOpen').length > 0);
  return platform.calls('ulo-server')[0].pid;
}

describe('the proxy', { concurrency: 4 }, () => {
  test('prints its usage when an argument is missing', () => {
    const { status, stderr } = spawnSync(process.execPath, [bundled('lsp-proxy.cjs'), 'a', 'b']);
    assert.equal(status, 1);
    assert.match(`${stderr}`, /^Usage: lsp-proxy <project-root> <sdk-path> <extension-path> \[/);
  });

  test('listens where every proxy looks, for its owner only, and cleans up', async (t) => {
    const { platform, proxy } = await readyProxy(t);
    const digest = createHash('sha256').update(platform.project).digest('hex');
    const address = `/tmp/${digest.slice(0, 12)}_stdio.sock`;
    assert.equal(statSync(address).mode & 0o777, 0o600);

    proxy.child.stdin.end();
    assert.equal(await proxy.exitCode, 0);
    assert.deepEqual(platform.serverMessages().at(-1), {
      jsonrpc: '2.0',
      method: 'exit',
      params: {},
    });
    assert.deepEqual(filesAt(address), []);
  });

  const notRoot = process.geteuid() !== 0 && 'only root can give a file away';
  test("refuses another user's socket", { skip: notRoot }, async (t) => {
    const platform = createPlatform(t, { built: true });
    const peers = await impersonateHost(t, addressOf(platform));
    chownSync(addressOf(platform), 65534, 65534);
    const proxy = new ProxyProcess(t, platform);
    proxy.send(didOpen(sourcePath(platform), 'secret'));

    assert.equal(await proxy.exitCode, 1);
    assert.match(proxy.log, /Failed to start server: .*belongs to another user/);
    assert.deepEqual(peers, []);
    assert.ok(existsSync(addressOf(platform)));
  });

  test('passes frames on unchanged, but answers heartbeats itself', async (t) => {
    const platform = createPlatform(t, { built: true });
    const peers = await impersonateHost(t, addressOf(platform));
    const proxy = new ProxyProcess(t, platform);
    proxy.send({ method: 'up' });
    const host = await until(() => peers.find(({ messages }) => messages.length > 0));
    host.send({ id: 7, method: 'quenta/heartbeat', params: {} }, { method: 'down' });

    assert.deepEqual(await host.take(({ id }) => id), { jsonrpc: '2.0', id: 7, result: {} });
    await proxy.take('down');
    assert.deepEqual(proxy.messages, []);
    host.output.destroy();
    assert.equal(await proxy.exitCode, 0);
  });

  for (const stale of [false, true]) {
    test(`racing others${stale ? ' over a stale socket' : ''} yields one server`, async (t) => {
      const platform = createPlatform(t, { built: true });
      if (stale) await (await new ProxyProcess(t, platform).ready()).killGroup();
      assert.equal(existsSync(addressOf(platform)), stale);

      // The lock is the starting gate: all of them have found no server before any may listen.
      let proxies;
      await withStartLock(addressOf(platform), async () => {
        proxies = Array.from({ length: 5 }, () => new ProxyProcess(t, platform));
        await Promise.all(proxies.map((proxy) => proxy.logged('No existing ulo-server found')));
      });
      const check = async (proxy, index) =>
        (await proxy.ready()).check(sourcePath(platform, `${index}.vyx`), 'var a;');

      assert.deepEqual(await Promise.all(proxies.map(check)), Array(5).fill([VAR_WARNING]));
      assert.equal(platform.calls('ulo-server').length, stale ? 2 : 1);
      assert.equal(filesAt(addressOf(platform)).length, 1);
    });
  }

  test('waits for the live holder of the start lock', async (t) => {
    const address = addressOf(createPlatform(t, { built: true }));
    await withStartLock(address, () =>
      assert.rejects(withStartLock(address, assert.fail, 300), /did not release/),
    );
    assert.deepEqual(filesAt(address), []);
  });

  test('waits for a proxy that takes the start lock as a stray file there is unlinked', async (t) => {
    const address = addressOf(createPlatform(t, { built: true }));
    const lock = `${address}.lock`;
    defer(t, () => rmSync(lock, { recursive: true, force: true }));
    // What macOS answers when the path has become a directory, and for other faults.
    const { unlinkSync } = fs;
    let meanwhile;
    fs.unlinkSync = (path) => {
      if (path !== lock || !meanwhile) return unlinkSync(path);
      const happen = meanwhile;
      meanwhile = undefined;
      happen();
      throw Object.assign(new Error(`EPERM: operation not permitted, unlink '${path}'`), {
        code: 'EPERM',
      });
    };
    syncBuiltinESMExports();
    defer(t, () => {
      fs.unlinkSync = unlinkSync;
      syncBuiltinESMExports();
    });

    writeFile(lock, '');
    meanwhile = () => {};
    await assert.rejects(withStartLock(address, assert.fail), { code: 'EPERM' });
    assert.ok(lstatSync(lock).isFile());

    // Another proxy removes the file and takes the lock, as it does, with a live token.
    const holder = createServer();
    defer(t, () => holder.close());
    const prepared = mkdtempSync(`${address}.`);
    defer(t, () => rmSync(prepared, { recursive: true, force: true }));
    await once(holder.listen(join(prepared, 'token')), 'listening');
    meanwhile = () => {
      fs.unlinkSync(lock);
      renameSync(prepared, lock);
    };
    let ran = false;
    const start = withStartLock(address, async () => {
      ran = true;
    });
    await until(() => !meanwhile);
    assert.equal(ran, false);
    holder.close();
    rmSync(lock, { recursive: true });
    await start;
    assert.ok(ran);
    assert.deepEqual(filesAt(address), []);
  });

  // Whatever else is at the lock's path has been left by a proxy that died, or by somebody else.
  const leftAtLock = [
    ['a plain file', (lock) => writeFile(lock, '')],
    ['a link', (lock) => symlinkSync('/nowhere', lock)],
    [
      'a directory that holds a folder',
      (lock) => mkdirSync(join(lock, 'folder/inner'), { recursive: true }),
    ],
    [
      'a directory that holds a file that is no socket',
      (lock) => writeFile(join(lock, 'token'), ''),
    ],
    ['a directory that holds a dead token', (lock) => leaveDeadSocket(join(lock, 'token'))],
  ];
  for (const [stale, leave] of leftAtLock) {
    test(`starts where the start lock is ${stale}`, async (t) => {
      const platform = createPlatform(t, { built: true });
      const address = addressOf(platform);
      defer(t, () => rmSync(`${address}.lock`, { recursive: true, force: true }));
      leave(`${address}.lock`);
      await new ProxyProcess(t, platform).ready();
      assert.deepEqual(filesAt(address), [basename(address)]);
    });
  }

  test("refuses another user's leftovers at the start lock, and names them", {
    skip: notRoot,
  }, async (t) => {
    for (const [stale, leave, owned] of [
      [...leftAtLock[0], (lock) => lock],
      [...leftAtLock[3], (lock) => join(lock, 'token')],
      [...leftAtLock[4], (lock) => join(lock, 'token')],
    ]) {
      const platform = createPlatform(t, { built: true });
      const lock = `${addressOf(platform)}.lock`;
      defer(t, () => rmSync(lock, { recursive: true, force: true }));
      leave(lock);
      lchownSync(owned(lock), 65534, 65534);
      const proxy = new ProxyProcess(t, platform);

      await until(() => proxy.child.exitCode !== null || proxy.messages.length > 0);
      assert.equal(proxy.child.exitCode, 1, stale);
      await proxy.exitCode;
      const refusal = `Failed to start server: Error: Refusing to use ${owned(lock)}: it belongs to another user`;
      assert.ok(proxy.log.includes(refusal), `${stale}:\n${proxy.log}`);
      assert.ok(lstatSync(owned(lock)), stale);
    }
  });

  for (const built of [true, false]) {
    const outcome = built ? 'quenta/initialized' : 'quenta/initializationFailed';
    test(`that joins during the start is told ${outcome} with the others`, async (t) => {
      const platform = createPlatform(t, { built });
      platform.rule('ulo-server', { stallUntil: 'started' });
      const host = new ProxyProcess(t, platform);
      await host.logged('Starting process');
      const late = new ProxyProcess(t, platform);
      late.send(didOpen(sourcePath(platform), 'var early;'));
      await host.logged('lsp is not initialized, please initialize before');
      platform.open('started');

      await Promise.all([host.take(outcome), late.take(outcome)]);
      if (built) assert.deepEqual(await late.check(sourcePath(platform), 'var a;'), [VAR_WARNING]);
      assert.ok(!late.messages.some(({ method }) => method === 'quenta/initialized'));
    });
  }

  test('fails on a project that was never built, and the next one to join tries again', async (t) => {
    const platform = createPlatform(t);
    const host = new ProxyProcess(t, platform);
    assert.deepEqual((await host.take('quenta/initializationFailed')).params, {
      code: -32099,
      message: 'Dependency map or JSON not found, please rebuild project',
    });
    assert.ok(!platform.calls('ulo-server').some(({ pid }) => exists(pid)));

    const forgel = join(platform.contents, 'tools/forgel/bin/forgelw.js');
    const env = { BRISCA_SDK_HOME: platform.sdk };
    spawnSync(process.execPath, [forgel, 'assembleApp'], { cwd: platform.project, env });
    await Promise.all([new ProxyProcess(t, platform).ready(), host.ready()]);
  });

  test('gives each client its own answer and everybody the diagnostics', async (t) => {
    const { platform, proxy: host, file } = await readyProxy(t);
    const guest = await new ProxyProcess(t, platform).ready();
    host.send(didOpen(file, 'var one;\nlet two;'));
    assert.equal((await guest.diagnostics(file))[0].message, VAR_WARNING);
    // The guest's probe was greeted too, and left in good order.
    await host.logged('disconnected');
    assert.doesNotMatch(host.log, /Client \S+ error/);

    platform.rule('ulo-message', { match: 'Hover', stallUntil: 'asked' });
    const hover = (line) => ({
      id: 1,
      method: 'textDocument/hover',
      params: { textDocument: { uri: file }, position: { line, character: 4 }, requestId: 1 },
    });
    host.send(hover(0));
    guest.send(hover(1));
    await until(() => host.log.split('send message: textDocument/hover').length === 3);
    platform.open('asked');
    assert.deepEqual((await host.take(({ id }) => id === 1)).result, { contents: 'var one;' });
    assert.deepEqual((await guest.take(({ id }) => id === 1)).result, { contents: 'let two;' });
  });

  test('answers a client although another closes the same file meanwhile', async (t) => {
    const { platform, proxy: host, file } = await readyProxy(t);
    const guest = await new ProxyProcess(t, platform).ready();
    host.send(didOpen(file, ''));
    await Promise.all([host.diagnostics(file), guest.diagnostics(file)]);

    platform.rule('ulo-message', { match: 'DidOpen', stallUntil: 'closed' });
    guest.send(didOpen(file, 'var a;'));
    await until(() => platform.serverMessages('uloProject/onAsyncDidOpen').length === 2);
    host.send(didClose(file, true));
    await host.logged('send message: textDocument/didClose');
    platform.open('closed');
    assert.equal((await guest.diagnostics(file))[0].message, VAR_WARNING);
  });

  test('outlives a guest, but a guest does not outlive the host', async (t) => {
    const { platform, proxy: host, file } = await readyProxy(t);
    await (await new ProxyProcess(t, platform).ready()).killGroup();
    const guest = await new ProxyProcess(t, platform).ready();
    assert.deepEqual(await guest.check(file, 'var a;'), [VAR_WARNING]);
    assert.equal(await host.loseClient(), 0);
    assert.equal(await guest.exitCode, 0);
  });

  for (const [event, end] of [
    ['its client dies', (proxy) => proxy.loseClient()],
    ['it is terminated', (proxy) => proxy.child.kill('SIGTERM')],
    ['it is interrupted', (proxy) => proxy.child.kill('SIGINT')],
  ]) {
    test(`ends even a hung language server when ${event}`, async (t) => {
      const { platform, proxy } = await readyProxy(t);
      const pid = await hangServer(platform, proxy);
      end(proxy);
      assert.equal(await proxy.exitCode, 0);
      assert.ok(!exists(pid));
      assert.ok(!existsSync(addressOf(platform)));
    });
  }

  test('ends a language server that is still starting when its client dies', async (t) => {
    const platform = createPlatform(t, { built: true });
    platform.rule('ulo-server', { stallUntil: 'never' });
    const proxy = new ProxyProcess(t, platform);
    const { pid } = await until(() => platform.calls('ulo-server')[0]);
    assert.equal(await proxy.loseClient(), 0);
    assert.ok(!exists(pid));
  });

  test('keeps the language server in its process group', async (t) => {
    const { platform, proxy } = await readyProxy(t);
    const pid = await hangServer(platform, proxy);
    await proxy.killGroup();
    await until(() => hasEnded(pid));
  });

  test('withstands rubbish on its input and on its socket', async (t) => {
    const { platform, proxy, file } = await readyProxy(t);
    const tooDeep = JSON.stringify(didOpen(sourcePath(platform, 'Deep.vyx'), '')).replace(
      '"text"',
      `"extra":${DEEP_JSON},"text"`,
    );
    const rubbish = Buffer.concat([
      Buffer.from('No-Length: 3\r\n\r\n'),
      ...['{oops', '', 'null', '7', '[]', '{}', '{"method":{"toString":0}}', tooDeep].map(
        encodeFrame,
      ),
      frame({ id: 5, ...didOpen(file, 'an open is no request') }),
    ]);
    const absurd = 'Content-Length: 999999999999999999999\r\n\r\n{';
    const stranger = new Peer(createConnection(addressOf(platform)));
    stranger.output.write(Buffer.concat([rubbish, Buffer.from(absurd)]));
    proxy.output.write(rubbish);

    for (const byte of frame(didOpen(file, 'var 中文;'))) {
      await new Promise((written) => proxy.output.write(Buffer.of(byte), written));
    }
    assert.equal((await proxy.diagnostics(file))[0].message, VAR_WARNING);
    await proxy.logged('[Proxy] Missing or invalid Content-Length in LSP header: No-Length: 3');
    await proxy.logged('[StdioProxy] Failed to parse LSP message: {oops');
    stranger.output.destroy();
    proxy.output.end(absurd);
    assert.equal(await proxy.exitCode, 0);
  });
});
