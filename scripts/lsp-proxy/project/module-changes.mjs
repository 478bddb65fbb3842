// Compares two module lists, and sums a batch of changes in the dependency cache up in one event.

import { slashForm } from '../paths.mjs';

/** @typedef {import('./files.mjs').ModuleEntry} ModuleEntry */
/** @typedef {{before: ModuleEntry, after: ModuleEntry}} ModulePair */

/**
 * @typedef {object} ModuleDiff
 * @property {ModuleEntry[]} added
 * @property {ModuleEntry[]} removed
 * @property {ModulePair[]} renamed In the same directory.
 * @property {ModulePair[]} moved Under the same name.
 */

/**
 * @typedef {object} Rename
 * @property {'moduleRenamed' | 'moduleMoved'} kind
 * @property {Record<'oldName' | 'newName' | 'oldSrcPath' | 'newSrcPath' | 'kind', string>} info
 */

/**
 * @typedef {object} PartialReload
 * @property {false} fullReload
 * @property {string[]} kinds
 * @property {string[]} changedModules
 * @property {string[]} removedModuleNames
 * @property {string[]} addedModuleNames
 * @property {Rename[]} [renames]
 */

/** @typedef {{fullReload: true, kinds: string[]} | PartialReload} ReloadEvent */

/** What changed in the cache. A tag that ends in a colon is followed by a module's name. */
export const TAG = {
  rootPackage: 'root-zu-package',
  moduleList: 'dep-map-json',
  module: 'module:',
  added: 'dep-added:',
  removed: 'dep-removed:',
};

const KIND_OF_TAG = {
  [TAG.module]: 'moduleDepsChanged',
  [TAG.added]: 'moduleAdded',
  [TAG.removed]: 'moduleRemoved',
};

/** @param {string} srcPath The same for every spelling of one directory. */
export const plainSrcPath = (srcPath) => slashForm(srcPath).replace(/^\.\/|\/$/g, '');

/**
 * @param {ModuleEntry[]} oldList
 * @param {ModuleEntry[]} newList
 * @param {(srcPath: string) => string} directoryOf Decides whether two names share a directory.
 * @returns {ModuleDiff}
 */
export function diffModules(oldList, newList, directoryOf = (srcPath) => srcPath) {
  const removed = new Set(oldList);
  const added = new Set(newList);
  /**
   * Takes the pairs that match out of the entries that are still unexplained.
   * @param {(before: ModuleEntry, after: ModuleEntry) => boolean} matches
   */
  const pairUp = (matches) =>
    [...removed].flatMap((before) => {
      const after = [...added].find((entry) => matches(before, entry));
      if (!after) return [];
      removed.delete(before);
      added.delete(after);
      return [{ before, after }];
    });

  pairUp((a, b) => a.name === b.name && a.srcPath === b.srcPath);
  const renamed = pairUp(
    (a, b) => a.name !== b.name && directoryOf(a.srcPath) === directoryOf(b.srcPath),
  );
  const moved = pairUp((a, b) => a.name === b.name);
  return { added: [...added], removed: [...removed], renamed, moved };
}

/**
 * @param {Rename['kind']} kind
 * @param {ModulePair} pair
 * @returns {Rename}
 */
export function renameOf(kind, { before, after }) {
  const names = { oldName: before.name, newName: after.name };
  return { kind, info: { ...names, oldSrcPath: before.srcPath, newSrcPath: after.srcPath, kind } };
}

/**
 * @param {string[]} tags
 * @param {Rename[]} renames
 * @returns {ReloadEvent | undefined} Nothing when no module is affected.
 */
export function reloadEventOf(tags, renames) {
  if (tags.includes(TAG.rootPackage)) return { fullReload: true, kinds: ['projectDepsChanged'] };

  const moduleTags = tags.flatMap((tag) => {
    const prefix = tag.slice(0, tag.indexOf(':') + 1);
    return prefix ? [{ prefix, name: tag.slice(prefix.length) }] : [];
  });
  if (moduleTags.length === 0 && renames.length === 0) return undefined;

  /** @param {string[]} prefixes */
  const named = (...prefixes) =>
    moduleTags.filter(({ prefix }) => prefixes.includes(prefix)).map(({ name }) => name);
  /** @param {string[][]} lists */
  const union = (...lists) => [...new Set(lists.flat())];
  const oldNames = renames.map(({ info }) => info.oldName);
  const newNames = renames.map(({ info }) => info.newName);
  const changedModules = union(named(TAG.module, TAG.added), newNames);
  return {
    fullReload: false,
    kinds: union(
      moduleTags.map(({ prefix }) => KIND_OF_TAG[prefix]),
      renames.map(({ kind }) => kind),
    ),
    changedModules,
    removedModuleNames: union(named(TAG.removed), oldNames).filter(
      (name) => !changedModules.includes(name),
    ),
    addedModuleNames: union(named(TAG.added), newNames),
    ...(renames.length > 0 && { renames }),
  };
}
