// The params of the "initialize" request. The server reads these members as they stand, the nulls
// and the odd spellings ("failureHanding", "foldingRage") included.

import { dirname, join } from 'node:path';
import { fileUri, slashForm } from '../paths.mjs';
import { serverLogDir } from './lsp-client.mjs';

/** @typedef {import('../project/module-model.mjs').ModuleModel} ModuleModel */

/** @type {(value: unknown, ...names: string[]) => Record<string, unknown>} */
const all = (value, ...names) => Object.fromEntries(names.map((name) => [name, value]));

/** @param {number} last */
const kindsUpTo = (last) => ({ valueSet: Array.from({ length: last }, (_, index) => index + 1) });

const DYNAMIC = { dynamicRegistration: {} };

const SEMANTIC_TOKENS = {
  refreshSupport: true,
  tokenTypes: [
    'namespace',
    'type',
    'class',
    'enum',
    'interface',
    'struct',
    'parameter',
    'variable',
    'property',
    'function',
    'method',
  ],
  tokenModifiers: ['declaration', 'definition', 'readonly', 'static', 'deprecated'],
};

const WORKSPACE_CAPABILITIES = {
  applyEdit: true,
  workspaceEdit: {
    documentChanges: null,
    resourceOperations: null,
    failureHanding: null,
    normalizesLineEndings: null,
    changeAnnotationSupport: null,
  },
  didChangeConfiguration: null,
  didChangeWatchedFiles: { relativePatternSupport: {}, ...DYNAMIC },
  symbol: kindsUpTo(26),
  executeCommand: DYNAMIC,
  workspaceFolders: false,
  configuration: false,
  semanticTokens: SEMANTIC_TOKENS,
  ...all(null, 'codeLens', 'fileOperations', 'inlayHint', 'diagnostics'),
};

const TEXT_DOCUMENT_CAPABILITIES = {
  synchronization: {
    willSave: true,
    willSaveWaitUntil: true,
    didSave: true,
    dynamicRegistration: null,
  },
  completion: {
    completionItemKind: kindsUpTo(25),
    completionItem: {
      snippetSupport: true,
      commitCharactersSupport: null,
      documentationFormat: null,
      deprecateSupport: null,
      preselectSupport: null,
      tagSupport: null,
      insertReplaceSupport: null,
      resolveSupport: null,
      insertTextModeSupport: null,
      labelDetailsSupport: null,
    },
    ...all(null, 'contextSupport', 'insertTextSupport', 'completionList', 'dynamicRegistration'),
  },
  hover: { contentFormat: {}, ...DYNAMIC },
  signatureHelp: { signatureInformation: {}, contextSupport: {}, ...DYNAMIC },
  references: DYNAMIC,
  documentHighlight: { dynamicRegistration: true },
  documentSymbol: null,
  ...all(DYNAMIC, 'formatting', 'rangeFormatting', 'onTypeFormatting'),
  declaration: {},
  definition: { linkSupport: {}, ...DYNAMIC },
  codeLens: null,
  documentLink: { tooltipSupport: {}, ...DYNAMIC },
  colorProvider: null,
  rename: {
    prepareSupport: true,
    prepareSupportDefaultBehavior: null,
    honorsChangeAnnotations: null,
    dynamicRegistrationSupport: null,
  },
  ...all(null, 'publishDiagnostics', 'foldingRage', 'typeHierarchy'),
  callHierarchy: DYNAMIC,
  selectionRange: null,
  semanticTokens: SEMANTIC_TOKENS,
  ...all(null, 'moniker', 'linkedEditingRange', 'inlayHint', 'inlineValue', 'diagnostic'),
};

const ClientCapabilities = {
  workspace: WORKSPACE_CAPABILITIES,
  textDocument: TEXT_DOCUMENT_CAPABILITIES,
  ...all(null, 'notebookDocument', 'window', 'general', 'experimental'),
};

const EDITOR_SETTINGS = {
  completionSortSetting: {
    enableRecentlyUsed: false,
    enableCompletionSortByType: true,
    maxValidCompletionItemsCount: 50,
    enableCompletionFunctionParameter: false,
    enableIndexModuleRootDirVyxFile: false,
  },
  gutterIconsSetting: {
    overriddenEnable: true,
    overridingEnable: true,
    implementedEnable: true,
    implementingEnable: true,
  },
  inlayHintsSetting: {
    typeSetting: {
      tsVariablesEnable: false,
      tsPropertyEnable: false,
      tsParameterEnable: false,
      tsReturnEnable: false,
      vyxVariablesEnable: false,
      vyxPropertyEnable: false,
      vyxParameterEnable: false,
      vyxReturnEnable: false,
    },
    parameterNames: { vyxParameterNameHintKind: null, tsParameterNameHintKind: null },
  },
};

/**
 * @param {ModuleModel[]} modules
 * @param {string} sdkPath
 * @returns {ModuleModel[]}
 */
export function withSdkPaths(modules, sdkPath) {
  /** @param {string} path */
  const inSdk = (path) => join(sdkPath, 'default', path).replaceAll('\\', '/');
  return modules.map((module) => ({
    ...module,
    uloLoaderPath: inSdk('corvane/vyx/build-tools/vyx-loader'),
    sdkJsPath: inSdk('corvane/vyx/api'),
    nimSdkPath: inSdk('zrb'),
  }));
}

/**
 * @param {string} projectRoot
 * @param {ModuleModel[]} modules
 * @param {import('./lsp-client.mjs').ServerConfig} config
 */
export function initializeParams(projectRoot, modules, config) {
  const rootUri = fileUri(projectRoot);
  const initializationOptions = {
    rootUri,
    modules,
    clientType: 'intellij',
    indexingDataLocation: slashForm(config.indexingDataLocation),
    ...EDITOR_SETTINGS,
    lspMaxOldSpaceSize: '8192',
    projectType: 'TAVI',
    loggerPath: serverLogDir(config),
    lspServerWorkspacePath: slashForm(dirname(config.serverPath)),
  };
  return { rootUri, initializationOptions, capabilities: ClientCapabilities };
}
