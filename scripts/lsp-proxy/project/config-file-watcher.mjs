// Notices when the project's module list or one of its package files is edited.

import { EventEmitter } from 'node:events';
import { existsSync } from 'node:fs';
import { basename, dirname, relative, resolve } from 'node:path';
import { log } from '../log.mjs';
import { BUILD_PROFILE, digestOf, PACKAGE_FILE, readModuleList } from './files.mjs';
import { diffModules } from './module-changes.mjs';
import { DEBOUNCE_MS, Debouncer, watchDirectory } from './watching.mjs';

/** @typedef {import('./files.mjs').ModuleEntry} ModuleEntry */

/**
 * @typedef {object} ConfigChange
 * @property {'buildProfile' | 'zuPackage'} source
 * @property {number} kind
 * @property {number} timestamp
 * @property {string} filePath The package file, or the module's directory.
 * @property {string} relativePath
 * @property {string} [fileName]
 * @property {string} [moduleName]
 * @property {string} [removedModuleName]
 */

const PREFIX = '[ConfigFileWatcher]';
const KIND = { added: 1, removed: 2, renamed: 3, packageChanged: 4, moved: 6 };

/** @extends {EventEmitter<{configChanged: [ConfigChange]}>} */
export class ConfigFileWatcher extends EventEmitter {
  #root;
  #profile;
  #debounce;
  /** @type {ModuleEntry[]} */
  #modules = [];
  /** @type {(() => void) | undefined} */
  #unwatchProfile;
  /** @type {Map<string, () => void>} What ends the watch of each package file. */
  #packageWatches = new Map();

  /** @param {string} projectRoot */
  constructor(projectRoot, debounce = DEBOUNCE_MS) {
    super();
    this.#root = projectRoot;
    this.#profile = resolve(projectRoot, BUILD_PROFILE);
    this.#debounce = debounce;
  }

  start() {
    this.#modules = readModuleList(this.#profile);
    this.#refreshPackageWatches();
    if (existsSync(this.#profile)) {
      this.#unwatchProfile = this.#watchFile(this.#profile, () => this.#compareModules());
    } else {
      log.warn(
        `${PREFIX} ${BUILD_PROFILE} not found at ${this.#profile}, cannot watch for module changes`,
      );
    }
  }

  stop() {
    this.#unwatchProfile?.();
    for (const unwatch of this.#packageWatches.values()) unwatch();
    this.#packageWatches.clear();
  }

  /**
   * Editors save by replacing a file, which ends a watch of the file itself; one of its directory
   * lasts.
   * @param {string} path
   * @param {() => void} onSettled
   * @returns {() => void} Ends the watch.
   */
  #watchFile(path, onSettled) {
    const debouncer = new Debouncer(this.#debounce, onSettled);
    const watch = watchDirectory(dirname(path), { prefix: PREFIX }, (name) => {
      if (name === basename(path)) debouncer.trigger();
    });
    return () => {
      watch?.close();
      debouncer.cancel();
    };
  }

  #refreshPackageWatches() {
    const targets = ['.', ...this.#modules.map(({ srcPath }) => srcPath)]
      .map((directory) => resolve(this.#root, directory, PACKAGE_FILE))
      .filter((path) => existsSync(path));
    for (const [path, unwatch] of this.#packageWatches) {
      if (targets.includes(path)) continue;
      unwatch();
      this.#packageWatches.delete(path);
    }
    for (const path of targets) {
      if (!this.#packageWatches.has(path)) this.#packageWatches.set(path, this.#watchPackage(path));
    }
    log.info(`${PREFIX} Watching ${this.#packageWatches.size} ${PACKAGE_FILE} file(s)`);
  }

  /** @param {string} path */
  #watchPackage(path) {
    let known = digestOf(path);
    return this.#watchFile(path, () => {
      const digest = digestOf(path);
      if (digest === undefined) return log.warn(`${PREFIX} Could not read file for hash: ${path}`);
      if (digest === known) {
        return log.info(`${PREFIX} File touched but content unchanged, skipping: ${path}`);
      }
      known = digest;
      log.info(`${PREFIX} Config file content changed: ${path}`);
      this.emit('configChanged', {
        source: 'zuPackage',
        kind: KIND.packageChanged,
        timestamp: Date.now(),
        filePath: path,
        fileName: PACKAGE_FILE,
        relativePath: relative(this.#root, path),
      });
    });
  }

  #compareModules() {
    const modules = readModuleList(this.#profile);
    const diff = diffModules(this.#modules, modules);
    if (Object.values(diff).flat().length === 0) {
      log.info(`${PREFIX} ${BUILD_PROFILE} changed but modules unchanged, skipping`);
      return;
    }
    this.#modules = modules;
    const counts = Object.entries(diff).map(([change, list]) => `${list.length} ${change}`);
    log.info(`${PREFIX} Modules changed: ${counts.join(', ')}`);
    this.#refreshPackageWatches();
    this.#announce(diff);
  }

  /** @param {import('./module-changes.mjs').ModuleDiff} diff */
  #announce({ added, removed, renamed, moved }) {
    const timestamp = Date.now();
    /**
     * @param {number} kind
     * @param {ModuleEntry} module
     * @param {Pick<ConfigChange, 'moduleName' | 'removedModuleName'>} names
     */
    const emit = (kind, { srcPath }, names) =>
      this.emit('configChanged', {
        source: 'buildProfile',
        kind,
        timestamp,
        filePath: resolve(this.#root, srcPath),
        relativePath: srcPath,
        ...names,
      });
    for (const module of added) emit(KIND.added, module, { moduleName: module.name });
    for (const module of removed) emit(KIND.removed, module, { removedModuleName: module.name });
    for (const { before, after } of renamed) {
      emit(KIND.renamed, after, { moduleName: after.name, removedModuleName: before.name });
    }
    for (const { after } of moved) emit(KIND.moved, after, { moduleName: after.name });
  }
}
