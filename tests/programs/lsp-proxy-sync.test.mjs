// How the proxy keeps up with its project: the sync, and the two watchers.

import assert from 'node:assert/strict';
import { once } from 'node:events';
import { mkdirSync, readFileSync, renameSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { DependencyMapWatcher } from '../../scripts/lsp-proxy/project/dependency-map-watcher.mjs';
import { writeFile } from '../../standin/platform.mjs';
import { writeJson } from '../../standin/programs/project.mjs';
import { createPlatform, defer, scratchDir } from '../support/fixture.mjs';
import { ProxyProcess, readyProxy, sourcePath } from '../support/proxy.mjs';

async function sync(proxy) {
  proxy.send({ method: 'quenta/syncProject' });
  return (await proxy.take('quenta/syncCompleted')).params.success;
}

/** A module list from "name:directory" words. */
const moduleList = (text) => ({
  modules: text
    .split(' ')
    .map((word) => ({ name: word.split(':')[0], srcPath: word.split(':')[1] })),
});

describe('a sync', { concurrency: 4 }, () => {
  test('starts the language server of a project that was never built, once', async (t) => {
    const platform = createPlatform(t);
    const registry = 'https://packages.example/a b';
    const proxy = new ProxyProcess(t, platform, { env: { PAKKO_REGISTRY: registry } });
    await proxy.take('quenta/initializationFailed');
    assert.equal(await sync(proxy), true);
    await proxy.take('quenta/reinitializing');
    await proxy.ready();
    assert.deepEqual(await proxy.check(sourcePath(platform), "import { a } from 'common';"), []);

    const [[pakko], [forgel]] = [platform.calls('pakko'), platform.calls('forgel')];
    assert.deepEqual(pakko.args, [
      'install',
      '--all',
      '--registry',
      registry,
      '--strict_ssl',
      'true',
    ]);
    assert.equal(
      forgel.args.join(' '),
      '--sync -p product=default --analyze=normal --parallel --incremental --no-daemon',
    );
    assert.equal(forgel.env.BRISCA_SDK_HOME, platform.sdk);

    // More output than node buffers by default.
    platform.rule('forgel', { stdout: 'x'.repeat(1024), repeat: 2048 });
    assert.equal(await sync(proxy), true);
    await proxy.check(sourcePath(platform), '');
    assert.ok(!proxy.messages.some(({ method }) => method === 'quenta/reinitializing'));
  });

  test('fails at the first step that does, and says why', async (t) => {
    const { platform, proxy } = await readyProxy(t);
    const tool = (name) => join(platform.contents, 'tools', name);
    const [pakko, commandLinePakko] = [tool('pakko'), join(platform.contents, 'pakko')];
    const program = join(commandLinePakko, 'bin/pakko');
    for (const [sabotage, reason, forgelRuns] of [
      [() => platform.rule('pakko', { exit: 4, times: 1 }), 'pakko 安装失败，退出码: 4', 0],
      [() => platform.rule('pakko', { signal: 'SIGKILL', times: 1 }), '退出码: -1', 0],
      [() => platform.rule('forgel', { exit: 1 }), '[Proxy] syncProject failed', 1],
      [() => renameSync(pakko, commandLinePakko), 'pakko 安装成功', 2],
      [
        () => rmSync(tool('forgel'), { recursive: true }),
        'Config validation failed: Forgel path',
        2,
      ],
      [() => rmSync(program), `pakko 不存在: ${program}`, 2],
      [() => mkdirSync(program), 'pakko 安装异常', 2],
    ]) {
      sabotage();
      assert.equal(await sync(proxy), false);
      await proxy.logged(reason);
      assert.equal(platform.calls('forgel').length, forgelRuns);
    }
  });
});

describe('watching', { concurrency: 4 }, () => {
  test('a new dependency reaches the language server after the next build', async (t) => {
    const { platform, proxy, file } = await readyProxy(t);
    const text = "import { a } from 'charts';\nimport { b } from 'common';";
    assert.deepEqual(await proxy.check(file, text), ["Cannot find module 'charts'."]);
    writeJson(join(platform.project, 'entry/zu-package.json5'), { dependencies: { charts: '1' } });
    platform.syncProject();

    assert.deepEqual((await proxy.take('uloProject/onPackageChangeFinish')).params, [true]);
    assert.deepEqual((await proxy.take('quenta/syncCompleted')).params, { success: true });
    assert.deepEqual(await proxy.check(file, text), ["Cannot find module 'common'."]);
    const [{ params }] = platform.serverMessages('uloProject/onDidChangePackageDependencies');
    const entry = { registryType: 'local', resolved: '' };
    assert.deepEqual(params.params.moduleSet, [
      {
        modulePath: join(platform.project, 'entry'),
        dependencies: {
          charts: { name: 'charts', version: '1', ...entry, type: 'add' },
          common: { name: 'common', version: 'file:../common', ...entry, type: 'delete' },
        },
        dynamicDependencies: {},
      },
    ]);
  });

  test('clients hear of edits to a package file, however often it is replaced', async (t) => {
    const { platform, proxy } = await readyProxy(t);
    const filePath = join(platform.project, 'common/zu-package.json5');
    writeFile(filePath, readFileSync(filePath));
    await proxy.logged(`File touched but content unchanged, skipping: ${filePath}`);
    for (const version of ['2', '3']) {
      writeJson(filePath, { version });
      const { timestamp, ...params } = (await proxy.take('workspace/didChangeConfiguration'))
        .params;
      assert.equal(typeof timestamp, 'number');
      assert.deepEqual(params, {
        relativePath: 'common/zu-package.json5',
        changeSource: 'zuPackage',
        changeSignal: 4,
        filePath,
        fileName: 'zu-package.json5',
      });
    }
  });

  test('clients hear of each change to the module list', async (t) => {
    const { platform, proxy } = await readyProxy(t);
    const profile = join(platform.project, 'build-profile.json5');
    const expectChanges = async (...changes) => {
      for (const expected of changes) {
        const { params } = await proxy.take('workspace/didChangeConfiguration');
        const { changeSignal, relativePath, moduleName, removedModuleName } = params;
        assert.deepEqual([changeSignal, relativePath, moduleName, removedModuleName], expected);
      }
    };
    writeJson(profile, moduleList('common:./common entry:./entry'));
    await proxy.logged('build-profile.json5 changed but modules unchanged, skipping');

    writeJson(join(platform.project, 'extra/zu-package.json5'), {});
    writeJson(profile, moduleList('main:./entry common:./moved extra:./extra'));
    await expectChanges(
      [1, './extra', 'extra', undefined],
      [3, './entry', 'main', 'entry'],
      [6, './moved', 'common', undefined],
    );
    writeJson(join(platform.project, 'extra/zu-package.json5'), { version: '2' });
    await expectChanges([4, 'extra/zu-package.json5', undefined, undefined]);
    writeJson(profile, moduleList('main:./entry common:./moved'));
    await expectChanges([2, './extra', undefined, 'extra']);
  });
});

test('changes to the dependency cache are summed up in one reload', async (t) => {
  const root = scratchDir(t);
  const cache = join(root, '.forgel/dependencyMap');
  let version = 0;
  const touch = (dir) => writeJson(join(cache, dir, 'zu-package.json5'), { version: version++ });
  const list = (text) => writeJson(join(cache, 'dependencyMap.json5'), moduleList(text));
  list('a:./a b:./b');
  ['.', 'a', 'b'].forEach(touch);
  const watcher = new DependencyMapWatcher(root, { debounce: 10, coalesce: 30, scanInterval: 100 });
  defer(t, () => watcher.stop());
  watcher.start();

  // Each row: a change, then the kinds and the changed, removed and added modules of its reload.
  for (const [change, ...expected] of [
    [() => touch('b'), 'moduleDepsChanged', 'b', '', ''],
    [() => list('a:./a c:./c'), 'moduleAdded,moduleRemoved', 'c', 'b', 'c'],
    [() => list('z:a/ c:./c'), 'moduleRenamed', 'z', 'a', 'z'],
    [() => list('z:a/ c:./away'), 'moduleMoved', 'c', '', 'c'],
    [() => ['c', '.'].forEach(touch), 'projectDepsChanged'],
    [
      () => {
        rmSync(cache, { recursive: true });
        list('z:a/ c:./away');
        touch('z');
      },
      'moduleDepsChanged',
      'z',
      '',
      '',
    ],
  ]) {
    change();
    const [event] = await once(watcher, 'reload');
    const { kinds, changedModules, removedModuleNames, addedModuleNames } = event;
    const lists = event.fullReload ? [] : [changedModules, removedModuleNames, addedModuleNames];
    assert.deepEqual([kinds, ...lists].map(String), expected);
  }
});
