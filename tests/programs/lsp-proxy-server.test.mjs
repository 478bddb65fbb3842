// What the proxy says to the language server, and what it makes of the answers.

import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { pathToFileURL } from 'node:url';
import { ServerFrameReader } from '../../scripts/lsp-proxy/server/server-frames.mjs';
import { encodeFrame } from '../../scripts/shared/lsp-frame.mjs';
import { createPlatform, until } from '../support/fixture.mjs';
import {
  didClose,
  didOpen,
  frame,
  ProxyProcess,
  readyProxy,
  sourcePath,
} from '../support/proxy.mjs';

const uriOf = (path) => pathToFileURL(path).href;
const span = (line, from, to) => ({
  start: { line, character: from },
  end: { line, character: to },
});
const pass = (path, version, diagnostics) => ({
  method: 'textDocument/publishDiagnostics',
  params: { uri: uriOf(path), version, diagnostics },
});

/** Makes the server say these messages when it gets a matching one, and then nothing more. */
function script(platform, match, ...messages) {
  const stdout = messages.map(frame).join('');
  platform.rule('ulo-message', { match, stdout, stallUntil: 'never' });
}

describe('the language server', { concurrency: 4 }, () => {
  test('is started and introduced to the project', async (t) => {
    const platform = createPlatform(t, { built: true });
    const [logs, index] = [join(platform.dir, 'logs'), join(platform.dir, 'index')];
    const args = ['--node_max_old_space_size', '512MB', '--log', logs, '--lsp-index', index];
    const proxy = await new ProxyProcess(t, platform, { args }).ready();
    await proxy.take('quenta/indexingProgress');

    const [call] = platform.calls('ulo-server');
    assert.equal(call.cwd, platform.project);
    assert.deepEqual(
      call.args.map((arg) => arg.replace(/error_\d+/, 'error_TIME')),
      [
        '--expose-gc',
        '--max-old-space-size=512',
        '--report-on-fatalerror',
        '--report-uncaught-exception',
        '--report-filename=nodejs_error_TIME.txt',
        `--report-dir=${logs}/lspLog`,
        join(platform.extension, 'ulo-server/out/index.js'),
        '--stdio',
        `--logger-path=${logs}/lspLog`,
        '--logger-level=TRACE',
      ],
    );
    assert.ok(existsSync(index) && existsSync(join(logs, 'lspLog')));
    assert.equal(proxy.log, '');
    assert.match(readFileSync(join(logs, 'proxy-lsp.log'), 'utf8'), /LSP initialized, notifying/);

    await until(() => platform.serverMessages().length === 3);
    const [{ id, method, params }, ...rest] = platform.serverMessages();
    const { modules, ...options } = params.initializationOptions;
    assert.deepEqual([id, method, params.rootUri], [1, 'initialize', uriOf(platform.project)]);
    assert.deepEqual(
      [options.indexingDataLocation, options.loggerPath, options.lspServerWorkspacePath],
      [index, `${logs}/lspLog`, `${platform.extension}/ulo-server/out`],
    );
    assert.deepEqual(
      modules.map(({ moduleName, nimSdkPath }) => [moduleName, nimSdkPath]),
      ['entry', 'common'].map((name) => [name, `${platform.sdk}/default/zrb`]),
    );
    assert.deepEqual(rest, [
      { jsonrpc: '2.0', method: 'initialized', params: { editors: [] } },
      { jsonrpc: '2.0', id: 0, result: {} },
    ]);
  });

  test('finds the faults of the text it is sent, and none in the sample', async (t) => {
    const { platform, proxy } = await readyProxy(t);
    for (const name of ['pages/Index.vyx', 'entryability/EntryAbility.vyx']) {
      const path = sourcePath(platform, name);
      assert.deepEqual(await proxy.check(path, readFileSync(path, 'utf8')), []);
    }
    const odd = sourcePath(platform, 'a #1?50% 页.vyx');
    assert.deepEqual(await proxy.check(odd, "let a: any;\nvar b: number = '1';\nif (a) {"), [
      "'}' expected.",
      'A string is not assignable to a number.',
      "Use 'let' instead of 'var'.",
      "Use an explicit type instead of 'any'.",
    ]);
    assert.deepEqual(await proxy.check(odd, 'let mended;'), []);
  });

  test('has its passes joined and made readable', async (t) => {
    const { platform, proxy, file } = await readyProxy(t);
    const twice = { range: span(0, 2, 5), severity: 2, source: 'ulo', message: 'twice' };
    script(
      platform,
      'DidOpen',
      pass(file, 3001, [twice, twice]),
      pass(file, -1, [{ message: 'ignored' }]),
      pass(file, undefined, [{ message: 'ignored' }]),
      pass(sourcePath(platform, 'Unopened.vyx'), 1000, [{ message: 'ignored' }]),
      pass(file, 1000, [twice, { severity: '3' }, { severity: 9 }]),
      pass(file, 2000),
      pass(file, 3000, [{ message: 'last' }]),
    );
    proxy.send(didOpen(file, ''));
    const readable = {
      range: span(1, 2, 5),
      severity: 'Warning',
      message: 'twice',
      severityStr: 'Warning',
    };
    assert.deepEqual(await proxy.diagnostics(file), [
      readable,
      readable,
      { severity: 'Information', severityStr: 'Information' },
      { severity: 'Unknown', severityStr: 'Unknown' },
      { message: 'last' },
    ]);
  });

  test('is told of changes, closes and watched files in its own forms', async (t) => {
    const { platform, proxy, file } = await readyProxy(t);
    const uri = uriOf(file);
    proxy.send(didOpen(file, 'var a;'));
    assert.equal((await proxy.diagnostics(file)).length, 1);
    const contentChanges = [{ range: span(0, 0, 3), text: 'let' }];
    const textDocument = { uri: file, version: 0 };
    proxy.send({ method: 'textDocument/didChange', params: { textDocument, contentChanges } });
    assert.deepEqual(await proxy.diagnostics(file), []);

    const watched = (changes) => ({
      method: 'workspace/didChangeWatchedFiles',
      params: { changes },
    });
    proxy.send(
      didOpen(sourcePath(platform, 'not-source.json'), '{}'),
      didClose(file),
      watched([]),
      watched([{ uri, type: 2 }, { uri }]),
      didClose(file, true),
    );
    await until(() => platform.serverMessages('textDocument/didClose').length > 0);
    const opened = { ...didOpen(file, 'var a;').params.textDocument, uri };
    assert.deepEqual(
      platform
        .serverMessages()
        .slice(3)
        .map(({ method, params }) => [method, params]),
      [
        ['uloProject/onAsyncDidOpen', { params: { editorFiles: [file], textDocument: opened } }],
        [
          'uloProject/onAsyncDidChange',
          { editorFiles: [file], params: { textDocument: { uri, version: null }, contentChanges } },
        ],
        ['workspace/didChangeWatchedFiles', { changes: [{ uri, type: 2 }] }],
        ['textDocument/didClose', { textDocument: { uri } }],
      ],
    );
  });

  test('answers definitions and references', async (t) => {
    const { platform, proxy, file } = await readyProxy(t);
    const position = { line: 1, character: 0 };
    const params = { textDocument: { uri: file }, position };
    proxy.send(
      didOpen(file, 'let a;\na++;'),
      { id: 'd', method: 'textDocument/definition', params },
      { id: 'r', method: 'textDocument/references', params: { ...params, requestId: 40 } },
    );
    assert.deepEqual((await proxy.take(({ id }) => id === 'd')).result.range, span(0, 4, 5));
    assert.equal((await proxy.take(({ id }) => id === 'r')).result.length, 2);
    assert.deepEqual(platform.serverMessages('uloProject/onAsyncFindUsages')[0].params, {
      params: { textDocument: { uri: uriOf(file) }, position },
      requestId: 40,
    });
  });

  test('is spared malformed messages', async (t) => {
    const { platform, proxy, file } = await readyProxy(t);
    const textDocument = { uri: file, version: 1 };
    const at = { textDocument, position: { line: 0, character: 0 } };
    const open = didOpen(file, '').params;
    const malformed = 'malformed or missing required parameters';
    const cases = [
      ['hover', 1, [], 'params missing or not an object'],
      ['hover', 2, at, 'requestId missing or not a number'],
      ['definition', 3, { textDocument }, malformed],
      ['references', 4, { ...at, requestId: 'x' }, 'requestId missing or not a valid number'],
      ['didOpen', undefined, { ...open, editorFiles: [1] }, malformed],
      ['didChange', undefined, { textDocument, contentChanges: [{}] }, 'contentChanges invalid'],
      ['didChange', undefined, { textDocument }, 'contentChanges invalid'],
      ['didClose', undefined, { isManual: true }, malformed],
    ];
    for (const [name, id, params, problem] of cases) {
      proxy.log = '';
      proxy.send({ id, method: `textDocument/${name}`, params });
      await proxy.logged(`Invalid client textDocument/${name}, ${problem}`);
    }
    proxy.send(didOpen(file, ''));
    await proxy.diagnostics(file);
    assert.equal(platform.serverMessages().length, 4);
  });

  test('may open a file itself, and may refuse a dependency update', async (t) => {
    const { platform, proxy, file } = await readyProxy(t);
    const refusal = { method: 'uloProject/onPackageChangeFinish', params: { ok: true } };
    const forced = {
      method: 'uloProject/onForceOpenFile',
      params: { result: { uri: uriOf(file) } },
    };
    script(platform, 'DidOpen', refusal, forced);
    proxy.send(didOpen(file, 'var a;'));
    const { params } = await proxy.take('textDocument/didOpen');
    assert.deepEqual(params, { uri: uriOf(file), diagnostics: [] });
    assert.deepEqual((await proxy.take(refusal.method)).params, [false]);
  });

  for (const [what, rule, message] of [
    ['error output', { stderr: ' broken\n', stallUntil: 'never' }, '[LspClient] stderr: broken'],
    ['an exit', { exit: 3 }, 'LSP process exited with code 3'],
  ]) {
    test(`ends every waiting file with ${what}`, async (t) => {
      const { platform, proxy } = await readyProxy(t);
      const files = ['A.vyx', 'B.ts'].map((name) => sourcePath(platform, name));
      // An earlier message holds the server up until both files wait.
      platform.rule('ulo-message', { match: 'didClose', stallUntil: 'both-wait' });
      platform.rule('ulo-message', { match: 'DidOpen', ...rule });
      proxy.send(didClose('first', true), ...files.map((path) => didOpen(path, '')));
      await until(() => proxy.log.split('send message: uloProject/onAsyncDidOpen').length === 3);
      platform.open('both-wait');
      for (const path of files) {
        assert.deepEqual(await proxy.diagnostics(path), [
          { message, severity: 'Error', severityStr: 'Error' },
        ]);
      }
    });
  }

  test('dying while no file waits is announced, and the proxy lives on', async (t) => {
    const { platform, proxy, file } = await readyProxy(t);
    process.kill(platform.calls('ulo-server')[0].pid, 'SIGKILL');
    const { params } = await proxy.take('quenta/error');
    assert.deepEqual(params, { message: 'LSP process exited with code null' });
    proxy.send(didOpen(file, ''));
    await proxy.logged('[LspClient] Cannot send message, stdin not writable');
    assert.equal(await proxy.loseClient(), 0);
  });
});

test('frames that the server has run together are taken apart', () => {
  const [a, b] = ['{"a":"}\\"中"}', '[{"b":2}]'];
  const next = `${encodeFrame(b)}`;
  const cases = {
    'two values in one body': [`${encodeFrame(a + b)}${next}`, [a, b, b]],
    'a length that reaches into the next header': [
      `${encodeFrame(a + next.slice(0, 9))}${next.slice(9)}`,
      [a, b],
    ],
    'a whole frame inside a body': [`${encodeFrame(a + next)}`, [a, b]],
    'stray output before a header': [`starting up...${next}`, [b]],
    'a header without a length': [`X: y\r\n\r\n${next}`, [b]],
    'a body that is never closed': [`${encodeFrame('{"a":')}${next}`, ['{"a":', b]],
  };
  for (const [name, [stream, expected]] of Object.entries(cases)) {
    assert.deepEqual([...new ServerFrameReader().read(Buffer.from(stream))], expected, name);
  }
});
