import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { dirname } from 'node:path';
import { describe, test } from 'node:test';
import { pathToFileURL } from 'node:url';
import { until } from '../support/fixture.mjs';
import { mcpError } from '../support/host.mjs';
import { check, clean, NOT_STARTED, Workbench } from '../support/language.mjs';
import { frame } from '../support/proxy.mjs';

const DID_OPEN = 'uloProject/onAsyncDidOpen';

describe('check_vyx_files', { concurrency: true }, () => {
  test('gives a line for each file, the errors first', async (t) => {
    const bench = new Workbench(t);
    const host = await bench.startHost();
    const text = '// 中文\nvar count = 1;\n';
    const faulty = bench.source('Faulty.vyx', text);
    const binary = bench.source('Binary.vyx', Buffer.of(0xff));
    const page = 'entry/src/main/vyx/pages/Index.vyx';

    const answer = await check(host, faulty, binary, 'Gone.vyx', page);
    const [missing, unread, found, ...rest] = answer.text.split('\n');
    assert.equal(answer.isError, true);
    assert.equal(missing, '文件不存在: Gone.vyx');
    const failure = `${binary} => wait for diagnostics failed: Failed to read file ${binary}: `;
    assert.ok(unread.startsWith(failure), unread);
    const [name, list] = found.split(' => Diagnostic: ');
    const [{ severity, range }, ...others] = JSON.parse(list).map((each) => JSON.parse(each));
    assert.deepEqual([name, severity, range.start.line, others], [faulty, 'Warning', 2, []]);
    assert.deepEqual(rest, [`${bench.project}/${page} => no diagnostics`]);

    assert.deepEqual(bench.platform.serverMessages(DID_OPEN)[0].params.params, {
      editorFiles: [faulty],
      textDocument: {
        uri: pathToFileURL(faulty).href,
        languageId: 'brisca.apptool.vyx',
        version: Buffer.byteLength(text),
        text,
      },
    });
    await until(() => bench.platform.serverMessages('textDocument/didClose').length === 2);
    assert.deepEqual(await check(host, bench.source('Faulty.vyx', 'let a;')), clean(faulty));
  });

  test('refuses what it cannot check, and sends nothing', async (t) => {
    const bench = new Workbench(t);
    const host = await bench.startHost();
    const upper = bench.source('Page.VYX');
    mkdirSync(`${bench.project}/dir.vyx`);
    assert.deepEqual(await check(host, upper, 'dir.vyx', 'a\0.vyx'), {
      text: `不是 .vyx 文件: ${upper}\n不是普通文件: dir.vyx\n文件不存在: a\0.vyx`,
      isError: true,
    });
    await assert.rejects(check(host), mcpError('没有有效的 .vyx 文件', -32602));
    assert.deepEqual(bench.platform.serverMessages(DID_OPEN), []);
  });

  test('finds the answer for a file however its path is spelt', async (t) => {
    const bench = new Workbench(t);
    const host = bench.newHost();
    await host.init({ project: 'project' });
    const files = ['a#b.vyx', 'why?/c.vyx', '100%.vyx', 'a%20b.vyx', '{é} `^|.vyx', '.vyx'].map(
      (name) => bench.source(name),
    );
    files.push(`${dirname(bench.source('Dots.vyx'))}//pages/./../Dots.vyx`);
    const answers = await Promise.all(files.map((file) => check(host, file)));
    assert.deepEqual(answers, files.map(clean));

    const relative = './entry/src/main/vyx/Dots.vyx';
    assert.deepEqual(await check(host, relative), clean(`project/${relative}`));
    const opened = bench.platform.serverMessages(DID_OPEN).map(({ params }) => params.params);
    const bare = opened.find(({ editorFiles }) => editorFiles[0].endsWith('/.vyx'));
    assert.equal(bare.textDocument.languageId, 'brisca.apptool.plaintext');
  });

  test('answers the later of two calls that wait for one file', async (t) => {
    const bench = new Workbench(t);
    const host = await bench.startHost();
    const file = bench.source('Page.vyx');
    bench.platform.rule('ulo-message', { match: DID_OPEN, stallUntil: 'go' });
    const earlier = check(host, file);
    await until(() => bench.platform.serverMessages(DID_OPEN).length === 1);
    const later = check(host, file);
    assert.deepEqual(await earlier, {
      text: `${file} => wait for diagnostics failed: Diagnostic channel closed`,
      isError: true,
    });
    bench.platform.open('go');
    assert.deepEqual(await later, clean(file));
  });
});

describe('the link to the proxy', { concurrency: true }, () => {
  const framed = (message) => frame(message).toString('latin1');
  const raw = (body) => `Content-Length: ${body.length}\r\n\r\n${body}`;
  const published = (params, rest) =>
    framed({ method: 'textDocument/publishDiagnostics', params, ...rest });
  const ready = framed({ method: 'quenta/initialized' });

  test('reads every kind of answer, and passes over rubbish', async (t) => {
    const bench = new Workbench(t, { scripted: ready + ready });
    const host = await bench.startHost();
    const rubbish = (uri) =>
      [
        'Content-Length : 5\r\n\r\nContent-Length: 0\r\n\r\n',
        ...['{', 'null', '[1]', '"\xff"', '{"method":1}'].map(raw),
        framed({ method: 'quenta/initializationFailed' }),
        published(7),
        published({ uri: `${uri}x`, diagnostics: ['other file'] }),
        published({ uri, diagnostics: ['response'] }, { id: 1 }),
      ].join('');
    const empty = (uri) => published({ uri, diagnostics: [] });
    const closed = ' => wait for diagnostics failed: Diagnostic channel closed';

    const cases = [
      [(uri) => rubbish(uri) + published({ uri, diagnostics: ['错'] }), ' => Diagnostic: ["错"]'],
      [(uri) => `X: 1\r\n${empty(uri).replace('Content-Length', 'CONTENT-LENGTH')}`],
      [(uri) => empty(uri.replace('file://', 'file://localhost'))],
      [(uri) => empty(uri.replace('file:///', 'wrapped:file://'))],
      [(uri) => framed({ method: 'textDocument/didOpen', params: { uri, diagnostics: [] } })],
      [
        (uri) => published({ uri, diagnostics: [], errorMessage: 'slow' }),
        ' diagnostic failed, error_message: slow',
      ],
      [(uri) => published({ uri, diagnostics: null }), ' => diagnostic failed, result: null'],
      [(uri) => published({ uri }), closed],
    ];
    await Promise.all(
      cases.map(async ([reply, line = ' => no diagnostics'], index) => {
        const name = `Case${index}.vyx`;
        const file = bench.source(name, reply(pathToFileURL(bench.source(name)).href));
        assert.deepEqual(await check(host, file), { text: file + line, isError: line === closed });
      }),
    );
    assert.equal(host.log().match(/ERROR .* Failed to parse JSON: /g).length, 1);
    assert.match(host.log(), /ERROR .* \[LspProxy stderr\] scripted\n/);
  });

  test('outlives an absurd length, and gives up at once when the proxy ends', async (t) => {
    const bench = new Workbench(t, { scripted: ready });
    const host = await bench.startHost();
    const file = bench.source('Page.vyx', 'Content-Length: 18446744073709551615\r\n\r\n{}EXIT');
    const { text, isError } = await check(host, file, file);
    assert.deepEqual(text.replaceAll(`${file} => wait for diagnostics failed: `, '').split('\n'), [
      'Diagnostic channel closed',
      'Failed to write to index.js stdin: Broken pipe',
    ]);
    assert.equal(isError, true);
  });

  for (const [what, scripted, logged] of [
    [
      'exits',
      `${framed({ method: 'quenta/indexingProgress' })}EXIT`,
      'Init signal channel closed without Initialized',
    ],
    [
      'reports a failure',
      framed({ method: 'quenta/initializationFailed' }) + ready,
      'LSP initialize failed: unknown',
    ],
  ]) {
    test(`init succeeds when the proxy ${what} before it is ready`, async (t) => {
      const host = await new Workbench(t, { scripted }).startHost();
      assert.match(host.log(), new RegExp(`ERROR .* ${logged}\n`));
      assert.deepEqual(await check(host, 'any.vyx'), NOT_STARTED);
    });
  }
});
