// Works a change of the dependency cache into the module models.

import { log } from '../log.mjs';
import { moduleModel } from './module-model.mjs';

/** @typedef {import('./module-model.mjs').ModuleModel} ModuleModel */
/** @typedef {import('./module-model.mjs').NamedDependencies} NamedDependencies */
/** @typedef {Record<string, import('./module-model.mjs').DependencyEntry>} Entries */
/** @typedef {import('./parser.mjs').Parser} Parser */

/**
 * @typedef {object} Reload
 * @property {ModuleModel[]} modules The new models.
 * @property {NamedDependencies[]} updates The modules that were read again, changes marked.
 */

/**
 * @param {ModuleModel[]} models
 * @param {import('./module-changes.mjs').ReloadEvent} event
 * @param {Parser} parser
 * @returns {Reload}
 */
export function applyReload(models, event, parser) {
  /** @param {string} name */
  const modelOf = (name) => models.find(({ moduleName }) => moduleName === name);
  /** @param {string[]} [names] */
  const parse = (names) =>
    parser.getDependenciesOnly(names).map((item) => marked(item, modelOf(item.moduleName)));

  if (event.fullReload) {
    log.info(
      "[LspServerProxy] Project-level zu-package changed, parsing all modules' dependencies",
    );
    const updates = parse();
    log.info(`[LspServerProxy] Reloaded the dependencies of ${updates.length} module(s)`);
    return { modules: updates.map((item) => updated(modelOf(item.moduleName), item)), updates };
  }

  const { changedModules, removedModuleNames } = event;
  if (changedModules.length === 0 && removedModuleNames.length === 0) {
    log.info('[LspServerProxy] No changed/removed modules, skip dependency reload');
    return { modules: models, updates: [] };
  }
  const updates = changedModules.length > 0 ? parse(changedModules) : [];
  const modules = new Map(models.map((model) => [model.moduleName, model]));
  for (const name of removedModuleNames) modules.delete(name);
  for (const item of updates) modules.set(item.moduleName, updated(modelOf(item.moduleName), item));
  return { modules: [...modules.values()], updates };
}

/**
 * @param {ModuleModel | undefined} model
 * @param {NamedDependencies} item
 * @returns {ModuleModel}
 */
function updated(model, item) {
  if (!model) return moduleModel(item.moduleName, item);
  return { ...model, modulePath: item.modulePath, moduleDependencies: item };
}

/**
 * @param {NamedDependencies} item
 * @param {ModuleModel | undefined} model
 * @returns {NamedDependencies}
 */
function marked(item, model) {
  const old = model?.moduleDependencies;
  return {
    ...item,
    dependencies: markEntries(item.dependencies, old?.dependencies),
    dynamicDependencies: markEntries(item.dynamicDependencies, old?.dynamicDependencies),
  };
}

/**
 * @param {Entries} current
 * @param {Entries} previous
 * @returns {Entries}
 */
function markEntries(current, previous = {}) {
  // What the last reload deleted is gone: it is not deleted again, and is new if it comes back.
  const known = Object.values(previous).filter(({ type }) => type !== 'delete');
  const present = Object.values(current).map((entry) =>
    known.some(({ name }) => name === entry.name) ? entry : { ...entry, type: 'add' },
  );
  const gone = known
    .filter(({ name }) => !Object.hasOwn(current, name))
    .map((entry) => ({ ...entry, type: 'delete' }));
  return /** @type {Entries} */ (
    Object.fromEntries([...present, ...gone].map((entry) => [entry.name, entry]))
  );
}
