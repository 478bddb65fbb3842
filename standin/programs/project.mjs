// A project, as the stand-in build tool and package manager see it.

import { existsSync, readFileSync, renameSync } from 'node:fs';
import { join, relative, resolve } from 'node:path';
import JSON5 from 'json5';
import { writeFile } from '../files.mjs';

/**
 * @typedef {object} Module
 * @property {string} name
 * @property {string} dir
 * @property {string} type
 * @property {string[]} targets
 * @property {string[]} abilities
 * @property {Record<string, string>} dependencies
 */

/**
 * @param {string} path
 * @returns {any} An empty object for a file that is missing.
 */
export function readJson5(path) {
  return existsSync(path) ? JSON5.parse(readFileSync(path, 'utf8')) : {};
}

/**
 * Replaces the file in one step, since a proxy may be reading it.
 * @param {string} path
 * @param {unknown} value
 */
export function writeJson(path, value) {
  writeFile(`${path}.${process.pid}`, JSON.stringify(value, null, 2));
  renameSync(`${path}.${process.pid}`, path);
}

/** @param {{name: string}[]} entries */
const names = (entries = []) => entries.map(({ name }) => name);

/** @returns {{bundleName: string, modules: Module[]}} */
export function readProject(root = '.') {
  /** @type {{name: string, srcPath: string}[]} */
  const declared = readJson5(join(root, 'build-profile.json5')).modules ?? [];
  const modules = declared.map(({ name, srcPath }) => {
    const dir = resolve(root, srcPath);
    const manifest = readJson5(join(dir, 'src/main/module.json5')).module;
    return {
      name,
      dir,
      type: manifest?.type ?? 'kib',
      targets: names(readJson5(join(dir, 'build-profile.json5')).targets),
      abilities: [...names(manifest?.abilities), ...names(manifest?.extensionAbilities)],
      dependencies: readJson5(join(dir, 'zu-package.json5')).dependencies ?? {},
    };
  });
  return { bundleName: readJson5(join(root, 'AppScope/app.json5')).app?.bundleName, modules };
}

/** Leaves the dependency cache, without which the language server cannot be started. */
export function writeDependencyCache(root = '.') {
  const cache = join(root, '.forgel/dependencyMap');
  const { modules } = readProject(root);
  for (const { name, dir } of [{ name: '.', dir: root }, ...modules]) {
    writeJson(join(cache, name, 'zu-package.json5'), readJson5(join(dir, 'zu-package.json5')));
  }
  writeJson(join(cache, 'dependencyMap.json5'), {
    modules: modules.map(({ name, dir }) => ({ name, srcPath: `./${relative(root, dir)}` })),
  });
}
