// Where a project keeps what, and reading it. A file that is missing or broken counts as absent.

import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import JSON5 from 'json5';
import { asList, asObject, isText } from '../../shared/values.mjs';

/** @typedef {{name: string, srcPath: string}} ModuleEntry */

export const BUILD_PROFILE = 'build-profile.json5';
export const PACKAGE_FILE = 'zu-package.json5';
/** The build tool's dependency cache: its module list, and copies of the package files. */
export const CACHE_DIR = '.forgel/dependencyMap';
export const CACHE_MODULE_LIST = 'dependencyMap.json5';

/**
 * @param {string} path
 * @returns {import('../../shared/values.mjs').JsonObject} Without members when the file is absent.
 */
export function readJson5(path) {
  try {
    return asObject(JSON5.parse(readFileSync(path, 'utf8')));
  } catch {
    return {};
  }
}

/**
 * The valid entries of a file's "modules".
 * @param {string} path
 * @returns {ModuleEntry[]}
 */
export function readModuleList(path) {
  return asList(readJson5(path).modules)
    .map(asObject)
    .flatMap(({ name, srcPath }) => (isText(name) && isText(srcPath) ? [{ name, srcPath }] : []));
}

/**
 * @param {string} path
 * @returns {string | undefined} Nothing when the file cannot be read.
 */
export function digestOf(path) {
  try {
    return createHash('sha256').update(readFileSync(path)).digest('hex');
  } catch {
    return undefined;
  }
}
