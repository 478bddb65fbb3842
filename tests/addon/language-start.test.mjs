import assert from 'node:assert/strict';
import {
  cpSync,
  existsSync,
  mkdirSync,
  readFileSync,
  rmSync,
  symlinkSync,
  utimesSync,
} from 'node:fs';
import { dirname, join } from 'node:path';
import { describe, test } from 'node:test';
import { isDeepStrictEqual } from 'node:util';
import { socketAddress } from '../../scripts/lsp-proxy/sharing/socket.mjs';
import { writeFile } from '../../standin/platform.mjs';
import { writeDependencyCache } from '../../standin/programs/project.mjs';
import { defer, until } from '../support/fixture.mjs';
import { BUSY, check, clean, NOT_STARTED, Workbench } from '../support/language.mjs';
import { exists } from '../support/processes.mjs';

const ONE_OF_EACH = { proxies: 1, servers: 1, scripts: 1 };
const NOTHING = { proxies: 0, servers: 0, scripts: 0 };

const comesTo = (bench, expected) => until(() => isDeepStrictEqual(bench.present(), expected));
const setProject = (host, path) => host.call('init_project_path', { project_path: path });

async function assertWorks(bench, host) {
  const file = bench.source('Page.vyx');
  assert.deepEqual(await check(host, file), clean(file));
}

/** A second project, which has been built. */
function addProject({ t, platform, project }, name = 'other') {
  const path = join(platform.dir, name);
  cpSync(project, path, { recursive: true });
  writeDependencyCache(path);
  defer(t, () => rmSync(socketAddress(path), { force: true }));
  return path;
}

/** Makes the next language server wait for the gate 'go'. The promise is for its start. */
function stallNextServer({ platform }) {
  const before = platform.calls('ulo-server').length;
  platform.rule('ulo-server', { times: 1, stallUntil: 'go' });
  return until(() => platform.calls('ulo-server').length > before);
}

describe('starting the proxy', { concurrency: true }, () => {
  test('passes the project, the toolchain, the heap limit and its directories', async (t) => {
    const bench = new Workbench(t);
    const { dir, sdk, extension } = bench.platform;
    const project = addProject(bench, 'a:b=c');
    const host = bench.newHost({ NODE_MAX_OLD_SPACE_SIZE: '' });
    const base = join(host.logDir, 'QuentaCheck');
    const mapping = join(base, 'mapping-config.properties');
    const key = project.replace(':', '\\:');
    writeFile(mapping, `# kept\n${key}=-1\n/else=5`);
    // The same log directory twice: counted from the host's working directory, then in full.
    await host.invoke('init', '', project, bench.platform.contents);
    await host.invoke('init', dir, project, bench.platform.contents);

    const content = readFileSync(mapping, 'utf8');
    const [, id] = /=(\d+)\n/.exec(content);
    assert.equal(content, `# kept\n${key}=${id}\n/else=5\n`);
    const runs = bench.proxies().map(({ cwd, args: [script, ...args] }) => {
      const log = args.at(-3);
      assert.deepEqual([cwd, dirname(script), script.slice(-3)], [project, host.tmp, '.js']);
      assert.deepEqual(args, [
        ...[project, sdk, extension, '--node_max_old_space_size', ''],
        ...['--log', log, '--lsp-index', join(base, 'lsp-index', id)],
      ]);
      assert.equal(dirname(log), join(base, 'lsp-log', id));
      return log;
    });
    assert.equal(new Set(runs).size, 2);
  });

  test("removes old logs and indexes, but not the project's own index", async (t) => {
    const bench = new Workbench(t);
    const host = bench.newHost();
    const base = join(host.logDir, 'QuentaCheck');
    writeFile(join(base, 'mapping-config.properties'), `${bench.project}=+7\n`);
    const kept = { 'lsp-log/7/1': 6.9, 'lsp-log/8/1': 30, 'lsp-index/7': 30, 'lsp-index/8': 4.9 };
    const expired = { 'lsp-log/7/2': 7.1, 'lsp-index/9': 5.1 };
    for (const [name, days] of Object.entries({ ...kept, ...expired })) {
      writeFile(join(base, name, 'file'), '');
      const time = Date.now() / 1000 - days * 86_400;
      utimesSync(join(base, name), time, time);
    }
    await host.init();
    await until(() => host.log().includes(`expired dir (age 5d 2h): ${base}/lsp-index/9\n`));
    const left = (name) => existsSync(join(base, name, 'file'));
    assert.deepEqual(Object.keys({ ...kept, ...expired }).filter(left), Object.keys(kept));
  });

  test('leaves the proxy to log by itself when there is no log directory', async (t) => {
    const bench = new Workbench(t);
    const host = bench.newHost();
    writeFile(dirname(host.logDir), 'a file in the way');
    await host.init();
    assert.deepEqual(bench.proxies()[0].args.slice(4), ['--log', 'auto', '--lsp-index', 'auto']);
    await assertWorks(bench, host);
  });

  test('a project that was never built is checked after its first build', async (t) => {
    const bench = new Workbench(t, { built: false });
    const host = await bench.startHost();
    assert.deepEqual(await check(host, 'any.vyx'), NOT_STARTED);
    bench.platform.rule('forgel', { times: 1, exit: 1 });
    await host.call('build_project');
    assert.equal(bench.proxies().length, 1);

    const started = stallNextServer(bench);
    const build = host.call('build_project');
    await started;
    assert.deepEqual(await check(host, 'any.vyx'), BUSY);
    await host.call('build_project');
    bench.platform.open('go');
    await build;
    await assertWorks(bench, host);
    await host.call('build_project');
    assert.equal(bench.proxies().length, 2);
    await comesTo(bench, ONE_OF_EACH);
  });

  test('init_project_path takes only a project root, and starts a missing proxy', async (t) => {
    const bench = new Workbench(t);
    const { project, platform } = bench;
    const host = bench.newHost();
    await host.init({ project: platform.home });
    assert.deepEqual(bench.present(), NOTHING);
    for (const [path, reason] of [
      [`${project} `, '错误：路径不存在或不是目录'],
      [`${project}/forgelfile.ts`, '错误：路径不存在或不是目录'],
      [platform.dir, '警告：该目录不是有效的 NimbraOS 工程根目录'],
    ]) {
      assert.deepEqual(await setProject(host, path), { text: `${reason}: ${path}`, isError: true });
    }
    assert.deepEqual(await check(host, 'any.vyx'), NOT_STARTED);

    const page = 'entry/src/main/vyx/pages/Index.vyx';
    for (const path of [project, addProject(bench)]) {
      assert.deepEqual(await setProject(host, path), { text: `成功：工程路径已初始化为 ${path}` });
      assert.deepEqual(await check(host, page), clean(`${path}/${page}`));
    }
    assert.equal(bench.proxies().length, 1);
  });
});

describe('hosts', { concurrency: true }, () => {
  test('two that start at once over a stale socket share one language server', async (t) => {
    const bench = new Workbench(t);
    writeFile(socketAddress(bench.project), 'stale');
    const hosts = await Promise.all([bench.startHost(), bench.startHost()]);
    await Promise.all(hosts.map((host) => assertWorks(bench, host)));
    assert.equal(bench.platform.calls('ulo-server').length, 1);
  });

  test('one whose shared server went with its host has its own after a build', async (t) => {
    const bench = new Workbench(t);
    const first = await bench.startHost();
    const second = await bench.startHost();
    await first.exit();
    await comesTo(bench, { ...NOTHING, scripts: 1 });
    const { text } = await check(second, bench.source('Page.vyx'));
    assert.match(text, /wait for diagnostics failed: Failed to write to index\.js stdin: /);
    await second.call('build_project');
    await assertWorks(bench, second);
  });

  test('a proxy that was killed is started again by init_project_path', async (t) => {
    const bench = new Workbench(t);
    const host = await bench.startHost();
    const [{ pid }] = bench.proxies();
    process.kill(pid, 'SIGKILL');
    await until(() => !exists(pid));
    await setProject(host, bench.project);
    await assertWorks(bench, host);
    await comesTo(bench, ONE_OF_EACH);
  });

  for (const end of ['exit', 'kill']) {
    for (const when of ['ready', 'starting']) {
      test(`no process outlives a host's ${end} while the proxy is ${when}`, async (t) => {
        const bench = new Workbench(t);
        const host = bench.newHost();
        const started = when === 'starting' && stallNextServer(bench);
        const init = host.init().catch(() => {});
        await (started || init);
        assert.deepEqual(bench.present(), ONE_OF_EACH);
        await host[end]();
        await comesTo(bench, { ...NOTHING, scripts: end === 'kill' ? 1 : 0 });
      });
    }
  }
});

describe('replacing the service', { concurrency: true }, () => {
  test('leaves no process and no script file, even during a start', async (t) => {
    const bench = new Workbench(t);
    const host = await bench.startHost();
    const nowhere = bench.platform.home;
    await host.init({ project: nowhere });
    await comesTo(bench, NOTHING);

    const started = stallNextServer(bench);
    const change = setProject(host, bench.project);
    await started;
    await host.init({ project: nowhere, apiKey: 'new' });
    await change;
    await comesTo(bench, NOTHING);
  });

  // In each, the last service's proxy could join one that is about to be killed.
  const histories = {
    'a new API key': (_, host) => host.init({ apiKey: 'new' }),

    async 'the same root under other spellings'({ project, platform }, host) {
      const parent = join(platform.dir, 'links');
      mkdirSync(parent);
      symlinkSync(project, join(parent, 'link'));
      await host.init({ project: `${parent}/link/entry/..` });
    },

    async 'a project path that has moved away from its proxy'(bench, host) {
      await setProject(host, addProject(bench));
      await host.init({ apiKey: 'new' });
    },

    async 'a proxy that init_project_path has started'({ project, platform }, host) {
      await host.init({ project: platform.home });
      await setProject(host, project);
      await host.init({ apiKey: 'new' });
    },

    'overlapping inits': (_, host) =>
      Promise.all(['a', 'b', 'c'].map((apiKey) => host.init({ apiKey }))),

    'an init right after one for another place': ({ platform }, host) =>
      host.run(
        async (addon, { dir, home, project, contents }) => {
          await addon.init(dir, home, contents);
          await addon.init(dir, project, contents);
        },
        { ...platform },
      ),

    async 'a slow init that is overtaken by one for another project'(bench, host) {
      const started = stallNextServer(bench);
      const slow = host.init({ apiKey: 'slow' });
      await started;
      assert.deepEqual(await check(host, 'any.vyx'), BUSY);
      await host.init({ project: addProject(bench) });
      bench.platform.open('go');
      await slow;
    },

    async 'a build of the old service that ends after the init'({ platform }, host) {
      platform.rule('forgel', { match: 'assembleApp', stallUntil: 'built' });
      const build = host.call('build_project');
      await until(() => platform.calls('forgel').length > 0);
      await host.init({ apiKey: 'new' });
      platform.open('built');
      await build;
    },

    async 'a build of the old service that ends during the init'(bench, host) {
      const started = stallNextServer(bench);
      const init = host.init({ apiKey: 'new' });
      await started;
      const build = host.call('build_project');
      await until(() => /assembleApp.*BUILD SUCCESSFUL/s.test(host.log()));
      bench.platform.open('go');
      await Promise.all([init, build]);
    },
  };
  for (const [name, history] of Object.entries(histories)) {
    test(`the check works after ${name}`, async (t) => {
      const bench = new Workbench(t);
      const host = await bench.startHost();
      await history(bench, host);
      await assertWorks(bench, host);
      await comesTo(bench, ONE_OF_EACH);
      assert.equal(existsSync(bench.proxies()[0].args[0]), false);
    });
  }
});
