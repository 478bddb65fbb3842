// Follows the build tool's dependency cache, and says which modules need their dependencies read
// again. File events only make it quick: a regular scan finds whatever they miss.

import { EventEmitter } from 'node:events';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { log } from '../log.mjs';
import { CACHE_DIR, CACHE_MODULE_LIST, digestOf, PACKAGE_FILE, readModuleList } from './files.mjs';
import { diffModules, plainSrcPath, reloadEventOf, renameOf, TAG } from './module-changes.mjs';
import { DEBOUNCE_MS, Debouncer, watchDirectory } from './watching.mjs';

/** @typedef {import('./files.mjs').ModuleEntry} ModuleEntry */

const PREFIX = '[DependencyMapWatcher]';
const COALESCE_MS = DEBOUNCE_MS + 300;
const SCAN_INTERVAL_MS = 2_500;

/** @param {string} name A path below the cache directory. */
const isCacheFile = (name) =>
  name === CACHE_MODULE_LIST || name.replace(/^[^/]+\//, '') === PACKAGE_FILE;

/** @extends {EventEmitter<{reload: [import('./module-changes.mjs').ReloadEvent]}>} */
export class DependencyMapWatcher extends EventEmitter {
  #cacheDir;
  #scanInterval;
  #scanSoon;
  #flushSoon;
  /** @type {import('node:fs').FSWatcher | undefined} */
  #watch;
  /** @type {NodeJS.Timeout | undefined} */
  #ticker;
  /** @type {ModuleEntry[]} */
  #modules = [];
  /** @type {Map<string, string | undefined>} By path. */
  #digests = new Map();
  /** @type {string[]} */
  #pendingTags = [];
  /** @type {import('./module-changes.mjs').Rename[]} */
  #pendingRenames = [];

  /** @param {string} projectRoot */
  constructor(
    projectRoot,
    { debounce = DEBOUNCE_MS, coalesce = COALESCE_MS, scanInterval = SCAN_INTERVAL_MS } = {},
  ) {
    super();
    this.#cacheDir = join(projectRoot, CACHE_DIR);
    this.#scanInterval = scanInterval;
    this.#scanSoon = new Debouncer(debounce, () => this.#scan());
    this.#flushSoon = new Debouncer(coalesce, () => this.#flush());
  }

  start() {
    if (!existsSync(this.#cacheDir)) {
      log.warn(`${PREFIX} dependencyMap dir not found: ${this.#cacheDir}, skip watching`);
      return;
    }
    // The baseline is taken now: a first scan that came later would swallow the changes before it.
    this.#modules = this.#readModules();
    for (const { path } of this.#targets(this.#modules)) this.#digests.set(path, digestOf(path));

    this.#watch = watchDirectory(this.#cacheDir, { prefix: PREFIX, recursive: true }, (name) => {
      if (isCacheFile(name) && existsSync(join(this.#cacheDir, name))) this.#scanSoon.trigger();
    });
    this.#ticker = setInterval(() => this.#scan(), this.#scanInterval);
    const names = this.#modules.map(({ name }) => name).join(', ');
    log.info(`${PREFIX} Watching ${this.#cacheDir}, modules: ${names}`);
  }

  stop() {
    this.#watch?.close();
    clearInterval(this.#ticker);
    this.#scanSoon.cancel();
    this.#flushSoon.cancel();
  }

  #readModules() {
    return readModuleList(join(this.#cacheDir, CACHE_MODULE_LIST));
  }

  /** @param {string} name */
  #packageFileOf(name) {
    return join(this.#cacheDir, name, PACKAGE_FILE);
  }

  /** @param {ModuleEntry[]} modules */
  #targets(modules) {
    return [
      { path: join(this.#cacheDir, PACKAGE_FILE), tag: TAG.rootPackage },
      { path: join(this.#cacheDir, CACHE_MODULE_LIST), tag: TAG.moduleList },
      ...modules.map(({ name }) => ({ path: this.#packageFileOf(name), tag: TAG.module + name })),
    ];
  }

  #scan() {
    for (const { path, tag } of this.#targets(this.#readModules())) {
      const digest = digestOf(path);
      if (digest === undefined && existsSync(path)) log.warn(`${PREFIX} Could not read ${path}`);
      if (digest === undefined || digest === this.#digests.get(path)) continue;
      this.#digests.set(path, digest);
      log.info(`${PREFIX} Cache file changed: ${path} (tag=${tag})`);
      this.#pendingTags.push(tag);
      if (tag === TAG.moduleList) this.#compareModules();
      this.#flushSoon.trigger();
    }
  }

  #compareModules() {
    const modules = this.#readModules();
    const { added, removed, renamed, moved } = diffModules(this.#modules, modules, plainSrcPath);
    this.#modules = modules;
    this.#pendingRenames.push(
      ...renamed.map((pair) => renameOf('moduleRenamed', pair)),
      ...moved.map((pair) => renameOf('moduleMoved', pair)),
    );
    this.#pendingTags.push(
      ...added.map(({ name }) => TAG.added + name),
      ...removed.map(({ name }) => TAG.removed + name),
    );
    for (const { name } of [...renamed.map(({ before }) => before), ...removed]) {
      this.#digests.delete(this.#packageFileOf(name));
    }
  }

  #flush() {
    const event = reloadEventOf(this.#pendingTags.splice(0), this.#pendingRenames.splice(0));
    if (event) this.emit('reload', event);
    else log.info(`${PREFIX} Coalesced batch has no effective changes, skipping`);
  }
}
