// Describes the project's modules to the language server, from the project's files and the build
// tool's dependency cache. A missing or broken file only leaves its values at their defaults.

import { existsSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { asList, asObject, asText, isObject, isText } from '../../shared/values.mjs';
import { log } from '../log.mjs';
import { slashForm } from '../paths.mjs';
import { PROJECT_LEVEL } from './dependency.mjs';
import {
  BUILD_PROFILE,
  CACHE_DIR,
  CACHE_MODULE_LIST,
  readJson5,
  readModuleList,
} from './files.mjs';
import { LockFileParser } from './lock-file-parser.mjs';
import { dependencyEntries, deviceTypeCode, moduleModel } from './module-model.mjs';
import { PackageJsonParser } from './package-json-parser.mjs';

/** @typedef {import('./module-model.mjs').ModuleFacts} ModuleFacts */
/** @typedef {import('./module-model.mjs').NamedDependencies} NamedDependencies */

const NO_CACHE = 'Dependency map or JSON not found';
const NO_MODULES = 'No modules found in build-profile.json5';

/**
 * @param {string} modulePath
 * @returns {ModuleFacts}
 */
function readModuleFacts(modulePath) {
  const { module } = readJson5(join(modulePath, 'src/main/module.json5'));
  const { src } = readJson5(join(modulePath, 'src/main/resources/base/profile/main_pages.json'));
  const pages = asList(src).filter(isText);
  if (!isObject(module)) return { pages };
  const permissions = asList(module.requestPermissions).map((entry) => asObject(entry).name);
  return {
    pages,
    permissions: permissions.filter(isText),
    deviceType: asList(module.deviceTypes).filter(isText).map(deviceTypeCode),
  };
}

/**
 * @param {string} sdkPath
 * @returns {ModuleFacts}
 */
function readSdkFacts(sdkPath) {
  const data = asObject(readJson5(join(sdkPath, 'default/sdk-pkg.json')).data);
  return {
    compileSdkLevel: asText(data.apiVersion),
    compileSdkType: asText(data.releaseType),
    compileSdkVersion: asText(data.version),
  };
}

/**
 * @param {string} projectPath
 * @returns {ModuleFacts}
 */
function readProductFacts(projectPath) {
  const [product] = asList(asObject(readJson5(join(projectPath, BUILD_PROFILE)).app).products);
  const written = asObject(product).compatibleSdkVersion;
  if (!isText(written)) return {};
  // Such as "5.0.0(12)".
  const [, version, level] = /^([^(]*)\((.*)\)$/s.exec(written) ?? ['', written, ''];
  return { compatibleSdkVersion: version, compatibleSdkLevel: level };
}

export class Parser {
  #projectPath;
  #sdkPath;
  #cacheDir;

  /**
   * @param {string} projectPath
   * @param {string} sdkPath
   */
  constructor(projectPath, sdkPath) {
    this.#projectPath = projectPath;
    this.#sdkPath = sdkPath;
    this.#cacheDir = join(projectPath, CACHE_DIR);
  }

  /**
   * @param {import('./module-model.mjs').ModuleModel[]} models Gets one for each module.
   * @returns {{status: 'OK'} | {status: 'ERROR', message: string}}
   */
  getAllDependencyMap(models) {
    if (!this.#hasCache()) {
      log.warn(`[Parser] getAllDependencyMap failed: ${NO_CACHE}.`);
      return { status: 'ERROR', message: `${NO_CACHE}, please rebuild project` };
    }
    const modules = this.#readModules();
    if (modules.length === 0) return { status: 'ERROR', message: NO_MODULES };

    const shared = { ...readSdkFacts(this.#sdkPath), ...readProductFacts(this.#projectPath) };
    for (const { moduleName, ...dependencies } of this.#dependenciesOf(modules)) {
      const facts = { ...shared, ...readModuleFacts(dependencies.modulePath) };
      models.push(moduleModel(moduleName, dependencies, facts));
    }
    return { status: 'OK' };
  }

  /**
   * @param {string[]} moduleNames None means all.
   * @returns {NamedDependencies[]}
   */
  getDependenciesOnly(moduleNames = []) {
    if (!this.#hasCache()) {
      log.warn(`[Parser] ${NO_CACHE}.`);
      return [];
    }
    const wanted = moduleNames.map((name) => name.trim()).filter(Boolean);
    return this.#dependenciesOf(
      this.#readModules().filter(({ name }) => wanted.length === 0 || wanted.includes(name)),
    );
  }

  #hasCache() {
    return existsSync(join(this.#cacheDir, CACHE_MODULE_LIST));
  }

  #readModules() {
    const modules = readModuleList(join(this.#projectPath, BUILD_PROFILE));
    if (modules.length === 0) log.warn(`[Parser] getAllDependencyMap failed: ${NO_MODULES}.`);
    return modules;
  }

  /**
   * Each module also gets the project's dependencies, and development ones count as ordinary.
   * @param {import('./files.mjs').ModuleEntry[]} modules
   * @returns {NamedDependencies[]}
   */
  #dependenciesOf(modules) {
    const project = this.#finalLists({ moduleName: PROJECT_LEVEL, modulePath: this.#projectPath });
    return modules.map(({ name, srcPath }) => {
      const info = { modulePath: slashForm(resolve(this.#projectPath, srcPath)), moduleName: name };
      const own = this.#finalLists(info);
      /** @param {import('./dependency.mjs').DependencyKind} kind */
      const both = (kind) => [...own[kind], ...project[kind]];
      return {
        dependencies: dependencyEntries([...both('dependencies'), ...both('devDependencies')]),
        dynamicDependencies: dependencyEntries(both('dynamicDependencies')),
        ...info,
      };
    });
  }

  /**
   * What is installed, or without a lock file what is declared.
   * @param {import('./dependency.mjs').ModuleDependencyInfo} info
   */
  #finalLists(info) {
    const packageDir = join(this.#cacheDir, info.moduleName);
    const declared = new PackageJsonParser(packageDir).parseDependency(info);
    return new LockFileParser(this.#projectPath).parseDependencies(info.moduleName) ?? declared;
  }
}
