// A module as the language server wants it described.

/**
 * @typedef {object} DependencyEntry
 * @property {string} name
 * @property {string} version
 * @property {string} registryType
 * @property {string} resolved
 * @property {'add' | 'delete'} [type] Only in a reload, for one that came or went.
 */

/**
 * @typedef {object} ModuleDependencies
 * @property {Record<string, DependencyEntry>} dependencies By name.
 * @property {Record<string, DependencyEntry>} dynamicDependencies By name.
 * @property {string} modulePath
 */

/** @typedef {ModuleDependencies & {moduleName: string}} NamedDependencies */

/**
 * What the files of a module, its project and the SDK say. The rest has default values.
 * @typedef {object} ModuleFacts
 * @property {number[]} [deviceType]
 * @property {string[]} [permissions]
 * @property {string[]} [pages]
 * @property {string} [compileSdkVersion]
 * @property {string} [compileSdkType]
 * @property {string} [compileSdkLevel]
 * @property {string} [compatibleSdkVersion]
 * @property {string} [compatibleSdkLevel]
 */

/** @typedef {ReturnType<typeof moduleModel>} ModuleModel */

const DEVICE_TYPES = new Map([
  ['liteWearable', 1],
  ['wearable', 2],
  ['tv', 3],
  ['car', 4],
  ['phone', 5],
  ['default', 5],
  ['smartVision', 6],
  ['tablet', 7],
  ['router', 8],
  ['pc', 9],
  ['2in1', 10],
]);

/** @param {string} name */
export const deviceTypeCode = (name) => DEVICE_TYPES.get(name) ?? 0;

/**
 * @param {import('./dependency.mjs').PackageDependency[]} list A later one replaces its namesake.
 * @returns {Record<string, DependencyEntry>}
 */
export function dependencyEntries(list) {
  return Object.fromEntries(
    list.map(({ name, version, storePath }) => [
      name,
      { name, version, registryType: 'local', resolved: storePath },
    ]),
  );
}

/** @param {string} modulePath */
const buildProfileParam = (modulePath) => ({
  productName: 'default',
  buildModeName: 'debug',
  targetName: 'default',
  quentaVersion: '1.1',
  resourceDirectories: [`${modulePath}/src/main/resources`],
  targetESVersion: 'ES2021',
  maxFlowDepth: 2000,
  caseSensitiveCheck: true,
  tsImportSendable: false,
  compatibleSdkVersionStage: '',
  useNormalizedZUMUrl: true,
  reExportCheckMode: 'noCheck',
  skipZuModulesLint: false,
  byteCodeKib: true,
  obfuscationRuleOptionsEnable: false,
  enableStrictCheckZUModules: false,
  sourceRoots: [],
});

/**
 * @param {string} name
 * @param {ModuleDependencies} moduleDependencies
 * @param {ModuleFacts} facts
 */
export function moduleModel(name, moduleDependencies, facts = {}) {
  const { modulePath } = moduleDependencies;
  return {
    deviceType: facts.deviceType ?? [deviceTypeCode('default')],
    jsComponentType: 'declarative',
    compileSdkVersion: facts.compileSdkVersion ?? '6.0.1.112',
    compileSdkType: facts.compileSdkType ?? 'Release',
    syscap: { NDeviceSysCaps: [], addedSysCaps: [] },
    apiType: 'stageMode',
    runtimeOs: 'NimbraOS',
    compileMode: 'jsbundle',
    crossPlatform: false,
    ignoreCrossPlatform: false,
    packageManagerType: 'pakko',
    permissions: facts.permissions ?? [],
    testPermissions: [],
    appParam: { bundleType: 'app' },
    projectType: 'TAVI',
    moduleJsonParam: {
      pages: facts.pages ?? [],
      pagesFileName: 'main_pages.json',
      metaDataList: [],
    },
    globalDeclarationFiles: [],
    modulePath,
    buildProfileParam: buildProfileParam(modulePath),
    compileSdkLevel: facts.compileSdkLevel,
    compatibleSdkVersion: facts.compatibleSdkVersion,
    compatibleSdkLevel: facts.compatibleSdkLevel,
    moduleName: name,
    moduleType: name,
    packageName: name,
    moduleDependencies,
  };
}
