// The proxy's time limits. Its classes run in this process, where the limits can be shortened.

import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { createConnection } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, describe, test } from 'node:test';
import { pathToFileURL } from 'node:url';
import { log } from '../../scripts/lsp-proxy/log.mjs';
import { syncBuildTool } from '../../scripts/lsp-proxy/project/sync.mjs';
import { LspServerProxy } from '../../scripts/lsp-proxy/server/lsp-server-proxy.mjs';
import { Heartbeats } from '../../scripts/lsp-proxy/sharing/heartbeats.mjs';
import { socketAddress } from '../../scripts/lsp-proxy/sharing/socket.mjs';
import { SocketServer } from '../../scripts/lsp-proxy/sharing/socket-server.mjs';
import { writeFile } from '../../standin/platform.mjs';
import { createPlatform, defer, until } from '../support/fixture.mjs';
import { exists } from '../support/processes.mjs';
import { didOpen, frame, Peer, sourcePath } from '../support/proxy.mjs';

/** For a limit that must not run out too early: long enough for a loaded machine. */
const LIMIT = 4000;

// Without a log directory, the language server's own would be made in the working directory.
log.open(mkdtempSync(join(tmpdir(), 'sidlow-proxy-log-')));
after(() => rmSync(log.directory, { recursive: true }));

const settingsOf = ({ project, sdk, extension, dir }) => ({
  projectRoot: project,
  sdkPath: sdk,
  extensionPath: extension,
  indexPath: join(dir, 'index'),
});

async function start(t, platform, limits) {
  const lsp = new LspServerProxy(settingsOf(platform), limits);
  defer(t, () => lsp.dispose());
  const messages = [];
  lsp.setOnMessage((message) => messages.push(message));
  const ready = await new Promise((outcome) => lsp.start([], outcome));
  return { lsp, ready, messages };
}

describe('time limits', { concurrency: true }, () => {
  test('a silent server leaves a file with what it has, or with an error', async (t) => {
    const platform = createPlatform(t, { built: true });
    const paths = ['Partial.vyx', 'Silent.vyx'].map((name) => sourcePath(platform, name));
    const [partial, silent] = paths.map((path) => pathToFileURL(path).href);
    const params = { uri: partial, version: 1000, diagnostics: [{ message: 'early' }] };
    const stdout = `${frame({ method: 'textDocument/publishDiagnostics', params })}`;
    platform.rule('ulo-message', { match: 'DidOpen', stdout, stallUntil: 'never' });
    const { lsp, messages } = await start(t, platform, { diagnosticTimeout: LIMIT });
    for (const path of paths) lsp.sendNotification(didOpen(path, ''));

    const report = (uri) => until(() => messages.find(({ params }) => params.uri === uri)?.params);
    assert.deepEqual(await report(partial), {
      uri: partial,
      diagnostics: ['{"message":"early"}'],
      errorMessage: undefined,
    });
    assert.equal(
      (await report(silent)).errorMessage,
      `received no diagnostics within ${LIMIT}ms from LSP, uri: ${silent}`,
    );
  });

  test('a server that never gets ready fails the start and is ended', async (t) => {
    const platform = createPlatform(t, { built: true });
    platform.rule('ulo-server', { stallUntil: 'never' });
    const { lsp, ready } = await start(t, platform, { initializationTimeout: 100 });
    assert.equal(ready, false);
    assert.equal(lsp.consumeStartErrorMessage(), 'LSP initialization timeout after 100ms');
    assert.ok(!platform.calls('ulo-server').some(({ pid }) => exists(pid)));
  });

  test('a server that reports progress may take longer than the limit', async (t) => {
    const platform = createPlatform(t, { built: true });
    const [progress, finish] = ['onIndexingProgressUpdate', 'onModuleInitFinish'].map((name) =>
      JSON.stringify(`${frame({ method: `uloProject/${name}` })}`),
    );
    writeFile(
      join(platform.extension, 'ulo-server/out/index.js'),
      `process.stdin.once('data', () => {
         setInterval(() => process.stdout.write(${progress}), 100);
         setTimeout(() => process.stdout.write(${finish}), ${LIMIT + 500});
       }).on('end', () => process.exit());`,
    );
    assert.equal((await start(t, platform, { initializationTimeout: LIMIT })).ready, true);
  });

  test('a client that misses a heartbeat is dropped, and the last one closes the server', async (t) => {
    const platform = createPlatform(t, { built: true });
    const address = socketAddress(platform.project);
    const server = new SocketServer(settingsOf(platform), new Heartbeats(100, LIMIT));
    defer(t, () => server.close());
    await server.start([]);
    const closed = new Promise((resolve) => server.closeWhenUnused(resolve));

    // The live one is asked first, so it would also be the first to be dropped.
    const [alive, silent] = [0, 1].map(() => new Peer(createConnection(address)));
    alive.output.on('data', () => {
      for (const { id } of alive.messages.splice(0)) if (id) alive.send({ id, result: {} });
    });
    await silent.take('quenta/heartbeat');
    await until(() => silent.output.closed);
    assert.equal(alive.output.closed, false);

    alive.output.destroy();
    await closed;
    assert.ok(!existsSync(address));
    assert.ok(!exists(platform.calls('ulo-server')[0].pid));
  });
});

test('a build tool that hangs fails the sync and is ended', (t) => {
  const platform = createPlatform(t, { built: true });
  platform.rule('forgel', { stallUntil: 'never' });
  assert.equal(syncBuildTool(settingsOf(platform), 500), false);
  assert.ok(!platform.calls('forgel').some(({ pid }) => exists(pid)));
});
