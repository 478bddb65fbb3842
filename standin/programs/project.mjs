// The project in the working directory, as the stand-in build tool and package manager see it.

import { existsSync, readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import JSON5 from 'json5';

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

/** @param {{name: string}[]} entries */
const names = (entries = []) => entries.map(({ name }) => name);

/** @returns {{bundleName: string, modules: Module[]}} */
export function readProject() {
  /** @type {{name: string, srcPath: string}[]} */
  const declared = readJson5('build-profile.json5').modules ?? [];
  const modules = declared.map(({ name, srcPath }) => {
    const dir = resolve(srcPath);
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
  return { bundleName: readJson5('AppScope/app.json5').app?.bundleName, modules };
}
