// check_cpp_files, on real clangd.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import {
  appendFileSync,
  existsSync,
  linkSync,
  mkdirSync,
  readdirSync,
  readFileSync,
  realpathSync,
  renameSync,
  rmSync,
  symlinkSync,
} from 'node:fs';
import { dirname, join } from 'node:path';
import { describe, test } from 'node:test';
import { FrameReader } from '../../scripts/shared/lsp-frame.mjs';
import { writeFile } from '../../standin/platform.mjs';
import { createPlatform, defer, until } from '../support/fixture.mjs';
import { Host, mcpError } from '../support/host.mjs';
import { exists, hasEnded } from '../support/processes.mjs';

const TALLY = 'entry/src/main/cpp/tally.cpp';
const BROKEN = 'int add(int count) { return count + nowhere; }\n';
const ERRORS = ["Use of undeclared identifier 'nowhere'"];
const CLOSED = '获取诊断失败: C++ language server connection closed';

/** A host on a project, with a record of each clangd that runs and of what it is sent. */
class Bench {
  constructor(t, name = 'project') {
    this.platform = createPlatform(t);
    defer(t, this.allEnded);
    this.host = new Host(t, this.platform);
    this.project = join(this.platform.dir, name);
    renameSync(this.platform.project, this.project);
    this.database = this.path('.idea/.brisca/cxx/compile_commands.json');

    const { clangd } = this.platform;
    this.records = join(dirname(clangd), 'records');
    writeFile(join(this.records, 'pids'), '');
    symlinkSync(realpathSync(clangd), join(this.records, 'clangd'));
    rmSync(clangd);
    const launcher = `#!/bin/sh
      records=$(dirname "$0")/records
      echo $$ $PPID >> "$records/pids"
      exec "$records/clangd" "$@" --input-mirror-file="$records/$$"`;
    writeFile(clangd, launcher, 0o755);
  }

  static async start(t, name) {
    const bench = new Bench(t, name);
    await bench.host.init({ project: bench.project });
    return bench;
  }

  path = (file) => join(this.project, file);
  write = (file, text) => writeFile(this.path(file), text);
  check = (...files) => this.host.call('check_cpp_files', { files });
  clean = (file) => ({ text: `${this.path(file)} => 无诊断`, isError: false });
  compilations = () =>
    this.platform.calls('forgel').filter(({ args }) => args.includes('compileNative'));

  /** Makes the merged database by hand, which spares a test the build. */
  list(...files) {
    const entry = (file) => ({
      directory: this.project,
      file,
      arguments: ['c++', '-xc++', '-Ientry/src/main/cpp/include', '-c', file],
    });
    writeFile(this.database, JSON.stringify(files.map(entry)));
  }

  /** The process ids of each clangd so far, and of its wrapper. */
  runs() {
    const lines = readFileSync(join(this.records, 'pids'), 'utf8').split('\n').slice(0, -1);
    return lines.map((line) => line.split(' ').map(Number));
  }

  /** What the latest clangd has received. */
  received() {
    const mirror = join(this.records, `${this.runs().at(-1)?.[0]}`);
    if (!existsSync(mirror)) return [];
    return [...new FrameReader().read(readFileSync(mirror))].map(({ body }) => JSON.parse(body));
  }

  /** Starts a check in which clangd gets stuck, on a header that is a pipe. */
  async stuckCheck() {
    execFileSync('mkfifo', [this.path('pipe.h')]);
    this.write('stuck.cpp', '#include "pipe.h"\n');
    this.list('stuck.cpp', TALLY);
    const answer = this.check('stuck.cpp');
    await until(() => this.received().some(({ method }) => method === 'textDocument/didOpen'));
    return { answer };
  }

  allEnded = () => until(() => this.runs().flat().every(hasEnded));

  /** The file that the latest wrapper was started from. */
  script = () => [...this.host.log().matchAll(/\[CppCheck\] script path: (.*)/g)].at(-1)[1];
}

/** For each line of an answer, the messages of its diagnostics. */
const messagesOf = ({ text }) =>
  text
    .split('\n')
    .map((line) => JSON.parse(line.split(' => Diagnostic: ')[1] ?? '[]'))
    .map((list) => list.map(({ message }) => message));

describe('check_cpp_files', { concurrency: 4, timeout: 240_000 }, () => {
  test('prepares a cold project once, also for calls at once', async (t) => {
    const bench = await Bench.start(t);
    const answers = await Promise.all([1, 2, 3, 4].map(() => bench.check(TALLY)));
    answers.push(await bench.check(bench.path(TALLY)));
    assert.deepEqual(answers, Array(5).fill(bench.clean(TALLY)));

    const tail = 'compileNative --analyze=normal --parallel --incremental --no-daemon';
    assert.deepEqual(
      bench.compilations().map(({ args, cwd }) => [args.join(' '), cwd]),
      [[`--mode module -p module=entry -p product=default ${tail}`, bench.project]],
    );
    assert.equal(bench.runs().length, 1);

    const [initialize, initialized, open, close] = bench.received();
    const uri = `file://${encodeURI(bench.project)}`;
    assert.deepEqual(initialize.params, {
      processId: null,
      clientInfo: { name: 'sidlow-mcp-server', version: '1.1.9' },
      rootPath: bench.project,
      rootUri: uri,
      workspaceFolders: [{ uri, name: 'project' }],
      capabilities: {},
    });
    assert.equal(initialized.method, 'initialized');
    const text = readFileSync(bench.path(TALLY), 'utf8');
    assert.deepEqual(
      [open.params.textDocument, close.params.textDocument],
      [{ uri: `${uri}/${TALLY}`, languageId: 'cpp', version: 1, text }, { uri: `${uri}/${TALLY}` }],
    );
  });

  test('prepares again, with a new wrapper, for a file that is not listed', async (t) => {
    const bench = await Bench.start(t);
    bench.list(TALLY);
    await bench.check(TALLY);
    const added = 'entry/src/main/cpp/added.cpp';
    bench.write(added, BROKEN);
    appendFileSync(bench.path('entry/src/main/cpp/CMakeLists.txt'), 'add_library(a added.cpp)\n');

    // The wrapper that the first call uses is not taken from under it.
    const [listed, unlisted] = await Promise.all([bench.check(TALLY), bench.check(added)]);
    assert.deepEqual(listed, bench.clean(TALLY));
    assert.deepEqual(messagesOf(unlisted), [ERRORS]);
    assert.match(bench.host.log(), /compileNative entry 失败/);
    assert.deepEqual(
      bench.runs().map(([, wrapper]) => hasEnded(wrapper)),
      [true, false],
    );
    await bench.check(added);
    assert.equal(bench.compilations().length, 1);
  });

  test('reports the errors of the present text, however quickly it is asked again', async (t) => {
    const bench = await Bench.start(t);
    bench.list(TALLY);
    for (let round = 0; round < 3; round++) {
      bench.write(TALLY, BROKEN);
      for (const files of [[TALLY], [TALLY], [TALLY, TALLY, `./${TALLY}`]]) {
        const answer = await bench.check(...files);
        assert.deepEqual(messagesOf(answer), Array(files.length).fill(ERRORS));
        assert.equal(answer.isError, false);
      }
      bench.write(TALLY, 'int fine;\n');
      assert.deepEqual(await bench.check(TALLY), bench.clean(TALLY));
    }
  });

  test('merges the databases of the modules, "arguments" included', async (t) => {
    const bench = await Bench.start(t);
    bench.platform.rule('forgel', { match: 'compileNative', exit: 0 });
    const directory = bench.path('entry/src/main/cpp');
    const first = { directory, file: 'tally.cpp', arguments: ['c++', '-Iinclude', 'tally.cpp'] };
    const second = { directory, command: 'cc b.c', file: '/gone/b.c', output: 'b.o' };
    for (const [folder, entries] of Object.entries({
      'entry/.cxx/a': [first, { directory }],
      'entry/.cxx/b': [second, { file: 'no-directory.c' }],
      'entry/.cxx/c': {},
      'common/src/.cxx/unused': [second],
      'common/.cxx/a/b': [{ ...second, other: 1 }],
    })) {
      bench.write(`${folder}/compile_commands.json`, JSON.stringify(entries));
    }
    const old = JSON.stringify([{ directory: '/old' }]);
    writeFile(bench.database, old);
    linkSync(bench.database, bench.path('being-read'));

    assert.deepEqual(await bench.check(TALLY), bench.clean(TALLY));
    const blank = { directory, command: null, file: null, output: null };
    const merged = [{ ...blank, ...first }, blank, second];
    assert.equal(readFileSync(bench.database, 'utf8'), JSON.stringify(merged, null, 2));
    assert.equal(readFileSync(bench.path('being-read'), 'utf8'), old);
    assert.ok(!readdirSync(dirname(bench.database)).some((name) => name.endsWith('.tmp')));
    assert.deepEqual(
      bench.compilations().map(({ args }) => args[3]),
      ['module=entry', 'module=common'],
    );
  });

  test('leaves the database alone when there is nothing to merge', async (t) => {
    const bench = await Bench.start(t);
    bench.platform.rule('forgel', { match: 'compileNative', exit: 1 });
    bench.list(TALLY);
    const before = readFileSync(bench.database, 'utf8');
    bench.write('common/only.ipp', 'int fine;\n');
    assert.deepEqual(await bench.check('common/only.ipp'), bench.clean('common/only.ipp'));
    assert.equal(readFileSync(bench.database, 'utf8'), before);

    rmSync(bench.path('entry/src/main/cpp'), { recursive: true });
    assert.deepEqual(await bench.check('common/only.ipp'), bench.clean('common/only.ipp'));
    assert.deepEqual([bench.compilations().length, bench.runs().length], [1, 1]);
  });

  test('copes with odd names, a project behind a link and links in a cycle', async (t) => {
    const bench = new Bench(t, 'a %41 #+ 工程');
    const link = join(bench.platform.dir, 'link #1');
    symlinkSync(bench.project, link);
    await bench.host.init({ project: link });
    bench.platform.rule('forgel', { match: 'compileNative', exit: 0 });

    const file = 'entry/src/main/cpp/b %2F+#? 源.c';
    bench.write(file, 'int class = nowhere;\n');
    const entry = { directory: link, file, arguments: ['cc', file] };
    bench.write('entry/.cxx/compile_commands.json', JSON.stringify([entry]));
    for (const name of ['entry/.cxx/up', 'entry/.cxx/again'])
      symlinkSync('../..', bench.path(name));
    for (const name of ['common/a', 'common/b']) symlinkSync('.', bench.path(name));

    for (let round = 0; round < 2; round++) {
      const answer = await bench.check(file);
      assert.ok(answer.text.startsWith(`${bench.path(file)} => `), answer.text);
      assert.deepEqual(messagesOf(answer), [ERRORS]);
    }
    assert.equal(bench.compilations().length, 1);
    await bench.check(TALLY);
    assert.equal(JSON.parse(readFileSync(bench.database, 'utf8')).length, 1);
  });

  test('walks a chain of a quarter of a million links to directories', async (t) => {
    const bench = await Bench.start(t);
    // d0/n leads to d1, d1/n to d2, and so on: each path is short, but the walk is deep.
    const chain = join(bench.platform.dir, 'chain');
    const count = 250_000;
    for (let at = 0; at < count; at++) mkdirSync(join(chain, `d${at}`), { recursive: true });
    for (let at = 1; at < count; at++) symlinkSync(`../d${at}`, join(chain, `d${at - 1}/n`));
    // Both the search for C/C++ modules and the one for their databases take it.
    symlinkSync(join(chain, 'd0'), bench.path('common/chain'));
    mkdirSync(bench.path('entry/.cxx'));
    symlinkSync(join(chain, 'd0'), bench.path('entry/.cxx/chain'));

    assert.deepEqual(await bench.check(TALLY), bench.clean(TALLY));
    assert.equal(bench.compilations().length, 1);
  });

  test('names the files that it cannot check, after the others', async (t) => {
    const bench = await Bench.start(t);
    const refused = ['gone.cpp', 'entry', 'forgelfile.ts'];
    const lines = [
      '文件不存在: gone.cpp',
      '不是普通文件: entry',
      '不是受支持的 C/C++ 文件: forgelfile.ts',
    ];
    await assert.rejects(bench.check(), mcpError('没有有效的 C/C++ 文件', -32602));
    assert.deepEqual(await bench.check(...refused), { text: lines.join('\n'), isError: true });
    assert.deepEqual([bench.compilations(), bench.runs()], [[], []]);

    bench.write('latin.cpp', Buffer.from([0xe9]));
    bench.write('upper.HPP', 'class Fine {};\n');
    bench.list('latin.cpp', 'upper.HPP');
    const [answer, next] = await Promise.all([
      bench.check('latin.cpp', ...refused, 'upper.HPP'),
      bench.check('upper.HPP'),
    ]);
    const latin = bench.path('latin.cpp');
    const unread = `${latin} => 获取诊断失败: Failed to read file ${latin}: `;
    const start = [bench.clean('upper.HPP').text, ...lines, unread].join('\n');
    assert.ok(answer.isError && answer.text.startsWith(start), answer.text);
    // The failure ends its own wrapper, and costs no other call its answer.
    assert.deepEqual(next, bench.clean('upper.HPP'));
    assert.ok(hasEnded(bench.runs()[0][1]));
  });

  test('rejects a call that cannot get as far as clangd', async (t) => {
    const bench = await Bench.start(t);
    const rejects = (message) => assert.rejects(bench.check(TALLY), mcpError(message));
    writeFile(bench.database, '[{}]');
    await rejects('Failed to parse compile_commands.json: missing field `directory`');

    rmSync(bench.path('.idea'), { recursive: true });
    bench.write('.idea', '');
    await rejects('Failed to create directory: Not a directory');

    rmSync(bench.path('.idea'));
    bench.list(TALLY);
    const node = join(bench.platform.contents, 'tools/node/bin/node');
    rmSync(node);
    await rejects(`Node path not found: ${node}`);
    writeFile(node, '', 0o644);
    await rejects('Failed to start C++ LSP wrapper: Permission denied');
    rmSync(node);
    writeFile(node, '#!/bin/sh\nexec cat >/dev/null\n', 0o755);
    await rejects('C++ language server connection closed');
    assert.ok(!existsSync(bench.script()));

    rmSync(bench.path('build-profile.json5'));
    await rejects(`未找到 build-profile.json5，请确认项目路径是否正确：${bench.project}`);
  });

  test('answers when clangd is missing or dies, and starts afresh', async (t) => {
    const bench = await Bench.start(t);
    const { clangd } = bench.platform;
    bench.list(TALLY);
    renameSync(clangd, `${clangd}.away`);
    // The wrapper ends right after its handshake, so it may be gone at any later step.
    const { text } = await bench.check(TALLY).catch(({ message }) => ({ text: message }));
    assert.match(text, /connection closed$|Failed to write LSP message/);
    await until(() => bench.host.log().includes('[CppLsp stderr] Failed to start clangd: '));
    renameSync(`${clangd}.away`, clangd);

    const { answer } = await bench.stuckCheck();
    process.kill(bench.runs()[0][0], 'SIGKILL');
    assert.deepEqual(await answer, {
      text: `${bench.path('stuck.cpp')} => ${CLOSED}`,
      isError: true,
    });
    assert.deepEqual(await bench.check(TALLY), bench.clean(TALLY));

    const [, wrapper] = bench.runs()[1];
    process.kill(wrapper, 'SIGKILL');
    await until(() => !exists(wrapper));
    assert.deepEqual(await bench.check(TALLY), bench.clean(TALLY));
  });

  const replace = ({ host, project }) => host.init({ project, model: 'another' });

  test('shuts the wrapper of a replaced service down in good order', async (t) => {
    const bench = await Bench.start(t);
    bench.list(TALLY);
    await bench.check(TALLY);
    await replace(bench);
    await bench.allEnded();
    await until(() => !existsSync(bench.script()));
    assert.ok(bench.received().some(({ method }) => method === 'shutdown'));
  });

  test('ends a frozen wrapper, and its check, with the service', async (t) => {
    const bench = await Bench.start(t);
    const { answer } = await bench.stuckCheck();
    for (const pid of bench.runs()[0]) process.kill(pid, 'SIGSTOP');
    await replace(bench);
    assert.equal((await answer).text, `${bench.path('stuck.cpp')} => ${CLOSED}`);
    await bench.allEnded();
  });

  test('a call that outlives its service leaves no wrapper behind', async (t) => {
    const bench = await Bench.start(t);
    const { host, platform } = bench;
    // The build keeps the old service alive to the end.
    platform.rule('forgel', { match: 'assembleApp', stallUntil: 'built' });
    platform.rule('forgel', { match: 'compileNative', stallUntil: 'replaced' });
    const [build, answer] = [host.call('build_project'), bench.check(TALLY)];
    await until(() => platform.calls('forgel').length === 2);
    await replace(bench);
    platform.open('replaced');
    assert.deepEqual(await answer, bench.clean(TALLY));
    await bench.allEnded();
    platform.open('built');
    await build;
  });

  for (const end of ['exit', 'kill']) {
    test(`nothing stays behind a host that ends by ${end} during a check`, async (t) => {
      const bench = await Bench.start(t);
      const { answer } = await bench.stuckCheck();
      await Promise.all([assert.rejects(answer, /The host ended/), bench.host[end]()]);
      await bench.allEnded();
    });
  }
});
