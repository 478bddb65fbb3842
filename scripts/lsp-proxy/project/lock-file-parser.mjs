// Reads the dependencies that the package manager has really installed for a module.

import { existsSync, readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import JSON5 from 'json5';
import { asObject, asText, isObject, isText } from '../../shared/values.mjs';
import { log } from '../log.mjs';
import { slashForm } from '../paths.mjs';
import { dependencyLists, isArchive, PROJECT_LEVEL, withoutFileScheme } from './dependency.mjs';

/** @typedef {import('../../shared/values.mjs').JsonObject} JsonObject */

const LOCK_FILE = 'zu_modules/.pakko/lock.json5';

/**
 * @param {string} path
 * @returns {{modules: JsonObject, packages: JsonObject} | undefined}
 */
function readLockFile(path) {
  /** @param {unknown[]} reason */
  const unusable = (...reason) => void log.warn(...reason);
  if (!existsSync(path)) return unusable('lock file does not exist');
  let file;
  try {
    const text = readFileSync(path, 'utf8');
    file = text.trim() && JSON5.parse(text);
  } catch (error) {
    return unusable('Error parsing lock.json5:', error);
  }
  if (!isObject(file)) return unusable('lockFileJsonObject is null');
  const { modules, packages } = file;
  if (!isObject(modules)) return unusable('modulesJsonObject is null');
  if (!isObject(packages)) return unusable('packagesJsonObject is null');
  return { modules, packages };
}

/** @param {JsonObject} packages */
function storePathsOf(packages) {
  /** @type {Map<string, string>} By "name@version". */
  const storePaths = new Map();
  for (const [key, entry] of Object.entries(packages)) {
    if (!isObject(entry)) log.warn(`${key} value is not json object`);
    else if (isText(entry.storePath)) storePaths.set(key, entry.storePath);
  }
  return storePaths;
}

/**
 * @param {unknown} entry
 * @param {string} moduleName
 */
function isEntryOf(entry, moduleName) {
  if (!isObject(entry)) return false;
  const name = asText(entry.name) ?? '';
  return name === moduleName || (name === '' && moduleName === PROJECT_LEVEL);
}

export class LockFileParser {
  #projectPath;

  /** @param {string} projectPath */
  constructor(projectPath) {
    this.#projectPath = projectPath;
  }

  /**
   * @param {string} moduleName
   * @returns {import('./dependency.mjs').DependencyLists | undefined} Nothing without a usable file.
   */
  parseDependencies(moduleName) {
    const lock = readLockFile(join(this.#projectPath, LOCK_FILE));
    if (!lock) return undefined;
    const storePaths = storePathsOf(lock.packages);
    const moduleDir = Object.keys(lock.modules).find((key) =>
      isEntryOf(lock.modules[key], moduleName),
    );
    if (moduleDir === undefined) return dependencyLists(() => []);
    const module = asObject(lock.modules[moduleDir]);

    return dependencyLists((kind) =>
      Object.entries(asObject(module[kind])).flatMap(([name, entry]) => {
        if (!isObject(entry)) return [];
        const version = asText(entry.version) ?? '';
        return {
          name,
          version: withoutFileScheme(version),
          storePath: storePaths.get(`${name}@${version}`) ?? '',
          ...this.#locate(moduleDir, name, asText(entry.specifier) ?? '', version),
        };
      }),
    );
  }

  /**
   * @param {string} moduleDir Relative to the project.
   * @param {string} name
   * @param {string} specifier
   * @param {string} version
   */
  #locate(moduleDir, name, specifier, version) {
    const installed = slashForm(join(this.#projectPath, moduleDir, 'zu_modules', name));
    const target = resolve(this.#projectPath, withoutFileScheme(version));
    if (!existsSync(target)) return { dependencyPath: installed, path: '' };
    return { dependencyPath: isArchive(version) ? installed : slashForm(target), path: specifier };
  }
}
