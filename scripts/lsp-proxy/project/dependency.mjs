// What the package files and the lock file both yield: a module's lists of dependencies.

/**
 * @typedef {object} PackageDependency Every member is empty until it is known.
 * @property {string} name
 * @property {string} version
 * @property {string} storePath Where the package manager keeps the package.
 * @property {string} dependencyPath The directory that the module finds it in.
 * @property {string} path What a local dependency was written as.
 */

/** @typedef {'dependencies' | 'devDependencies' | 'dynamicDependencies'} DependencyKind */
/** @typedef {Record<DependencyKind, PackageDependency[]>} DependencyLists */

/**
 * @typedef {object} ModuleDependencyInfo
 * @property {string} moduleName `PROJECT_LEVEL` for the project's own dependencies.
 * @property {string} modulePath
 */

export const PROJECT_LEVEL = '.';

/**
 * @param {(kind: DependencyKind) => PackageDependency[]} read
 * @returns {DependencyLists}
 */
export const dependencyLists = (read) => ({
  dependencies: read('dependencies'),
  devDependencies: read('devDependencies'),
  dynamicDependencies: read('dynamicDependencies'),
});

/** @param {string} spec Whether it names a packed package rather than a directory. */
export const isArchive = (spec) => /\.(kib|tgz|tar|tar.gz)$/.test(spec);

/** @param {string} spec */
export const withoutFileScheme = (spec) => spec.replace(/^file:/, '');
