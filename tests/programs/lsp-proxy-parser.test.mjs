// The module models that the proxy makes of a project's files, and how a reload changes them.

import assert from 'node:assert/strict';
import { join } from 'node:path';
import { test } from 'node:test';
import { applyReload } from '../../scripts/lsp-proxy/project/dependency-reload.mjs';
import { LockFileParser } from '../../scripts/lsp-proxy/project/lock-file-parser.mjs';
import { PackageJsonParser } from '../../scripts/lsp-proxy/project/package-json-parser.mjs';
import { Parser } from '../../scripts/lsp-proxy/project/parser.mjs';
import { writeFile } from '../../standin/platform.mjs';
import { scratchDir } from '../support/fixture.mjs';

const CACHE = '.forgel/dependencyMap';
const LOCK = 'zu_modules/.pakko/lock.json5';

const profileOf = (...names) => ({
  modules: names.map((name) => ({ name, srcPath: `./${name}` })),
});

/** A built project with one module, 'app'. A file's content is a text, or a value for JSON. */
function createProject(t, files) {
  const root = scratchDir(t);
  const write = (more) => {
    for (const [name, content] of Object.entries(more)) {
      writeFile(join(root, name), typeof content === 'string' ? content : JSON.stringify(content));
    }
  };
  write({
    'build-profile.json5': profileOf('app'),
    [`${CACHE}/dependencyMap.json5`]: {},
    ...files,
  });
  const parser = new Parser(root, join(root, 'sdk'));
  const models = [];
  return { root, write, parser, models, outcome: parser.getAllDependencyMap(models) };
}

/** Each entry's value of one member, by name. */
const column = (entries, member) =>
  Object.fromEntries(Object.values(entries).map((entry) => [entry.name, entry[member]]));

function assertMembers(actual, expected) {
  const members = Object.keys(expected).map((name) => [name, actual[name]]);
  assert.deepEqual(Object.fromEntries(members), expected);
}

test('a model takes its values from the module, the product and the SDK', (t) => {
  const { root, models } = createProject(t, {
    'build-profile.json5': `{ // JSON5
      app: { products: [{ compatibleSdkVersion: '5.0.0(12)' }, { compatibleSdkVersion: '9' }] },
      modules: [{ name: 'app', srcPath: './apps/../main' }, { name: 'no-path' }, 7] }`,
    'main/src/main/module.json5': {
      module: {
        requestPermissions: [{ name: 'CAMERA' }, {}, 'INTERNET'],
        deviceTypes: ['2in1', 'default', 'constructor', 3],
      },
    },
    'main/src/main/resources/base/profile/main_pages.json': { src: ['pages/Index', null] },
    'sdk/default/sdk-pkg.json': { data: { apiVersion: '20', releaseType: 'Beta', version: 6 } },
  });
  assert.equal(models.length, 1);
  assertMembers(models[0], {
    modulePath: `${root}/main`,
    moduleType: 'app',
    permissions: ['CAMERA'],
    deviceType: [10, 5, 0],
    moduleJsonParam: { pages: ['pages/Index'], pagesFileName: 'main_pages.json', metaDataList: [] },
    compileSdkLevel: '20',
    compileSdkType: 'Beta',
    compileSdkVersion: '6.0.1.112',
    compatibleSdkVersion: '5.0.0',
    compatibleSdkLevel: '12',
  });
});

test('broken files leave the defaults, but a project needs modules', (t) => {
  const { models } = createProject(t, {
    'build-profile.json5': {
      ...profileOf('app'),
      app: { products: [{ compatibleSdkVersion: '5(x' }] },
    },
    'app/src/main/module.json5': '{ module: ',
    [`${CACHE}/app/zu-package.json5`]: ' ',
  });
  assertMembers(models[0], {
    deviceType: [5],
    compatibleSdkVersion: '5(x',
    compatibleSdkLevel: '',
  });
  assert.deepEqual(createProject(t, { 'build-profile.json5': 'null' }).outcome, {
    status: 'ERROR',
    message: 'No modules found in build-profile.json5',
  });
});

test('without a usable lock file, the declared dependencies count', (t) => {
  for (const lock of [undefined, '', '{', { modules: {} }, { packages: {} }]) {
    const { models } = createProject(t, {
      ...(lock !== undefined && { [LOCK]: lock }),
      [`${CACHE}/zu-package.json5`]: {
        dependencies: { shared: '2' },
        dynamicDependencies: { far: '1' },
      },
      [`${CACHE}/app/zu-package.json5`]: {
        dependencies: { shared: '1', spaced: '>= 1', wrong: 1 },
        devDependencies: { tool: '3' },
        dynamicDependencies: { lazy: '4' },
      },
    });
    const { dependencies, dynamicDependencies } = models[0].moduleDependencies;
    assert.deepEqual(column(dependencies, 'version'), { shared: '2', spaced: '>=1', tool: '3' });
    assert.deepEqual(column(dynamicDependencies, 'version'), { lazy: '4', far: '1' });
  }
});

test('the lock file says what is installed, and where', (t) => {
  const { root, models } = createProject(t, {
    [`${CACHE}/app/zu-package.json5`]: { dependencies: { uninstalled: '1' } },
    'lib/index.vyx': '',
    'packed.kib': '',
    [LOCK]: {
      modules: {
        '.': { devDependencies: { tool: { version: '3.0.0' } } },
        'apps/main': {
          name: 'app',
          dependencies: {
            lib: { specifier: 'file:../../lib', version: 'file:lib' },
            packed: { specifier: '../../packed.kib', version: 'file:packed.kib' },
            remote: { specifier: '^1.0.0', version: '1.2.0' },
            wrong: '1',
          },
        },
      },
      packages: { 'lib@file:lib': { storePath: 'store/lib' }, 'tool@3.0.0': 'wrong' },
    },
  });
  const { dependencies } = models[0].moduleDependencies;
  assert.deepEqual(Object.keys(dependencies), ['lib', 'packed', 'remote', 'tool']);
  assert.deepEqual(dependencies.lib, {
    name: 'lib',
    version: 'lib',
    registryType: 'local',
    resolved: 'store/lib',
  });
  assert.deepEqual(
    new LockFileParser(root)
      .parseDependencies('app')
      .dependencies.map(({ path, dependencyPath }) => [path, dependencyPath]),
    [
      ['file:../../lib', `${root}/lib`],
      ['../../packed.kib', `${root}/apps/main/zu_modules/packed`],
      ['', `${root}/apps/main/zu_modules/remote`],
    ],
  );
});

test('a declared dependency is located by the form of its version', (t) => {
  const { root, write } = createProject(t, { 'lib/index.vyx': '' });
  const installed = `${root}/app/zu_modules/x`;
  for (const [spec, dependencyPath, path = spec] of [
    ['^1.0.0', installed, ''],
    ['@param:x', '', ''],
    ['file:../lib', `${root}/lib`],
    ['../lib', `${root}/lib`],
    ['../missing', ''],
    ['file:../x.tar.gz', installed],
    ['file:/elsewhere', installed],
  ]) {
    write({ 'zu-package.json5': { dependencies: { x: spec } } });
    const lists = new PackageJsonParser(root).parseDependency({ modulePath: `${root}/app` });
    assert.deepEqual(lists.dependencies, [
      { name: 'x', version: spec, storePath: '', dependencyPath, path },
    ]);
  }
});

test('a reload marks what came and went, once', (t) => {
  const project = createProject(t, {
    [`${CACHE}/app/zu-package.json5`]: { dependencies: { kept: '1', fickle: '1' } },
  });
  let { models } = project;
  for (const [dependencies, marks] of [
    [
      { kept: '2', fresh: '1' },
      { kept: undefined, fresh: 'add', fickle: 'delete' },
    ],
    [
      { kept: '2', fickle: '1' },
      { kept: undefined, fickle: 'add', fresh: 'delete' },
    ],
    [
      { kept: '2', fickle: '1' },
      { kept: undefined, fickle: undefined },
    ],
  ]) {
    project.write({ [`${CACHE}/app/zu-package.json5`]: { dependencies } });
    const { modules, updates } = applyReload(models, { fullReload: true }, project.parser);
    assert.deepEqual(column(updates[0].dependencies, 'type'), marks);
    models = modules;
  }
});

test('a reload keeps the models in step with the module list', (t) => {
  const { models, parser, write } = createProject(t, {
    'build-profile.json5': profileOf('a', 'b', 'c'),
  });
  write({ 'build-profile.json5': profileOf('new', 'c', 'a') });
  const names = (list) => list.map(({ moduleName }) => moduleName).join();
  for (const [event, expected] of [
    [{ fullReload: true }, ['new,c,a', 'new,c,a']],
    [{ changedModules: ['c', 'new'], removedModuleNames: ['b'] }, ['a,c,new', 'new,c']],
    [{ changedModules: [], removedModuleNames: ['b'] }, ['a,c', '']],
  ]) {
    const { modules, updates } = applyReload(models, event, parser);
    assert.deepEqual([names(modules), names(updates)], expected);
  }
});
