// One language server as the socket server sees it: started from the project's model, then spoken
// to in the clients' own messages.

import { resolve } from 'node:path';
import { asList, asObject, asText, isText, messageOf } from '../../shared/values.mjs';
import { log } from '../log.mjs';
import { notification, response } from '../messages.mjs';
import { fileUri } from '../paths.mjs';
import { applyReload } from '../project/dependency-reload.mjs';
import { Parser } from '../project/parser.mjs';
import { ClientMessageHandle } from './client-message-handle.mjs';
import * as clientParams from './client-params.mjs';
import { initializeParams, withSdkPaths } from './initialize-params.mjs';

/** @typedef {import('../messages.mjs').Message} Message */
/** @typedef {import('../project/module-model.mjs').ModuleModel} ModuleModel */
/** @typedef {import('./client-params.mjs').OpenParams} OpenParams */

export const DEPENDENCIES_CHANGED = 'textDocument/onDidChangePackageDependencies';

const INITIALIZATION_TIMEOUT_MS = 60_000;
const INITIALIZE_ID = 1;
/** Far above the ids that clients count up from 1. */
const FIRST_SPARE_REQUEST_ID = 1_000_000_000;

/**
 * The requests that clients may send, and what the server calls them.
 * @type {Map<unknown, {asyncMethod: string, readId: typeof clientParams.readRequestId}>}
 */
const REQUESTS = new Map([
  [
    'textDocument/hover',
    { asyncMethod: 'uloProject/onAsyncHover', readId: clientParams.readOwnRequestId },
  ],
  [
    'textDocument/definition',
    { asyncMethod: 'uloProject/onAsyncDefinition', readId: clientParams.readRequestId },
  ],
  [
    'textDocument/references',
    { asyncMethod: 'uloProject/onAsyncFindUsages', readId: clientParams.readRequestId },
  ],
]);

/**
 * @param {unknown} method
 * @param {() => void} forward
 * @returns {boolean} False when the message was dropped for its params.
 */
function unlessInvalid(method, forward) {
  try {
    forward();
    return true;
  } catch (error) {
    if (!(error instanceof clientParams.InvalidParams)) throw error;
    const name =
      method === DEPENDENCIES_CHANGED ? 'uloProject/onDidChangePakcageDependencies' : method;
    log.error(`Invalid client ${name}, ${error.message}`);
    return false;
  }
}

export class LspServerProxy {
  #settings;
  #config;
  #handle;
  #parser;
  #initializationTimeout;
  /** @type {ModuleModel[]} The project as the server knows it. */
  #modules = [];
  /** @type {string | undefined} */
  #startErrorMessage;
  /** @type {(message: Message) => void} */
  #onMessage = () => {};
  /** @type {Map<string, Map<string, OpenParams>>} By URI, then by client. */
  #unansweredOpens = new Map();
  #spareRequestId = FIRST_SPARE_REQUEST_ID;

  /**
   * @param {import('../options.mjs').Settings} settings
   * @param {{initializationTimeout?: number, diagnosticTimeout?: number}} limits In milliseconds.
   */
  constructor(
    settings,
    { initializationTimeout = INITIALIZATION_TIMEOUT_MS, diagnosticTimeout } = {},
  ) {
    this.#settings = settings;
    this.#initializationTimeout = initializationTimeout;
    this.#config = {
      serverPath: resolve(settings.extensionPath, 'ulo-server', 'out', 'index.js'),
      logPath: log.directory,
      indexingDataLocation: settings.indexPath,
      heapLimit: settings.heapLimit,
    };
    this.#handle = new ClientMessageHandle(this.#config, diagnosticTimeout);
    this.#parser = new Parser(settings.projectRoot, settings.sdkPath);
  }

  /** @param {(message: Message) => void} onMessage Gets the answers, diagnostics and progress. */
  setOnMessage(onMessage) {
    this.#onMessage = onMessage;
  }

  /** @param {(message: Message) => void} broadcast Gets what the server says unasked. */
  setBroadcastToClients(broadcast) {
    this.#handle.setBroadcastToClients(broadcast);
  }

  /**
   * @param {string[]} editorFiles
   * @param {(ready: boolean) => void} onOutcome After a failure, no server is left running.
   */
  async start(editorFiles, onOutcome) {
    let ready = false;
    try {
      await this.#initialize(editorFiles);
      ready = true;
    } catch (error) {
      this.#startErrorMessage = messageOf(error);
      log.error(`[LSP] Initialization failed: ${this.#startErrorMessage}`);
      await this.#handle.stop();
    }
    onOutcome(ready);
  }

  consumeStartErrorMessage() {
    const message = this.#startErrorMessage;
    this.#startErrorMessage = undefined;
    return message;
  }

  dispose() {
    return this.#handle.stop();
  }

  /**
   * @param {Message} message
   * @returns {boolean} False when it was dropped, so that no answer will come.
   */
  sendRequest({ id, method, params }) {
    const kind = REQUESTS.get(method);
    if (!kind) {
      log.warn(`Unhandled LSP request: ${method}`);
      return false;
    }
    return unlessInvalid(method, () => {
      const position = clientParams.readPosition(params);
      let requestId = kind.readId(position, id);
      // Clients choose these ids without knowing of each other, and never see them again.
      while (this.#handle.isAwaited(requestId)) requestId = this.#spareRequestId++;
      this.#handle.registerRequestCallback(requestId, (reported, answer) => {
        log.info(`[LSP] onRequestCompleted called, requestId: ${requestId}, method: ${reported}`);
        this.#onMessage(response(id, asObject(answer).result ?? null));
      });
      this.#handle.sendAsyncRequest(kind.asyncMethod, position, requestId, String(method));
    });
  }

  /**
   * @param {Message} message
   * @param {string} clientId Empty for the proxy's own.
   */
  sendNotification({ id, method, params }, clientId = '') {
    if (id !== undefined || method === undefined) {
      log.warn('LspServerProxy, msg is not notification request, ignore.');
      return;
    }
    unlessInvalid(method, () => {
      switch (method) {
        case 'textDocument/didOpen':
          return this.#open(clientId, clientParams.readOpen(params));
        case 'textDocument/didChange':
          return this.#change(clientParams.readChange(params));
        case 'textDocument/didClose':
          return this.#close(clientId, clientParams.readClose(params));
        case DEPENDENCIES_CHANGED:
          return this.#handle.sendModuleDependencyUpdate(clientParams.readDependencyUpdate(params));
        case 'workspace/didChangeWatchedFiles':
          return this.#handle.onDidChangeWatchedFiles(clientParams.readWatchedChanges(params));
        default:
          return log.warn(`Unhandled LSP notification: ${method}`);
      }
    });
  }

  /** @param {string} clientId One that has left. */
  forgetClient(clientId) {
    for (const opens of this.#unansweredOpens.values()) opens.delete(clientId);
  }

  /**
   * Brings the model up to date, and returns what the server has to be told.
   * @param {import('../project/module-changes.mjs').ReloadEvent} event
   */
  reloadDependenciesOnly(event) {
    const { modules, updates } = applyReload(this.#modules, event, this.#parser);
    this.#modules = withSdkPaths(modules, this.#settings.sdkPath);
    return updates;
  }

  /** @param {string[]} editorFiles */
  async #initialize(editorFiles) {
    const { projectRoot, sdkPath } = this.#settings;
    const { serverPath, logPath } = this.#config;
    log.info('[LSP] Starting: %j', { serverPath, projectRoot, sdkPath, logPath });
    await this.#handle.start();

    /** @type {ModuleModel[]} */
    const modules = [];
    const parsed = this.#parser.getAllDependencyMap(modules);
    if (parsed.status === 'ERROR') throw new Error(parsed.message);
    this.#modules = withSdkPaths(modules, sdkPath);

    const params = initializeParams(projectRoot, this.#modules, this.#config);
    this.#handle.sendInitialize(params, INITIALIZE_ID);
    this.#handle.onIndexingProgressUpdate(() =>
      this.#onMessage(notification('quenta/indexingProgress')),
    );
    await this.#readiness();
    this.#handle.sendInitialized(editorFiles);
  }

  /**
   * Indexing may take any time, as long as the server keeps reporting progress.
   * @returns {Promise<void>}
   */
  #readiness() {
    const timeout = this.#initializationTimeout;
    return new Promise((resolve, reject) => {
      const expire = () => reject(new Error(`LSP initialization timeout after ${timeout}ms`));
      const timer = setTimeout(expire, timeout);
      this.#handle.onIndexingProgressUpdate(() => timer.refresh());
      this.#handle.onInitializationCompleted(() => {
        clearTimeout(timer);
        resolve();
      });
    });
  }

  /**
   * @param {string} clientId
   * @param {OpenParams} params
   */
  #open(clientId, params) {
    const uri = this.#awaitDiagnostics(params.textDocument.uri);
    const opens = this.#unansweredOpens.get(uri) ?? new Map();
    this.#unansweredOpens.set(uri, opens.set(clientId, params));
    this.#handle.onAsyncOpenFile(params);
  }

  /** @param {import('./client-params.mjs').ChangeParams} params */
  #change(params) {
    this.#awaitDiagnostics(params.uri);
    this.#handle.onAsyncDidChange(params);
  }

  /**
   * @param {string} clientId
   * @param {{uri: string, isManual: boolean}} params
   */
  #close(clientId, { uri: path, isManual }) {
    if (!this.#handle.closeFile(path, isManual)) return;
    // A close ends every wait for the file, so it is opened again for the others who still wait.
    const uri = fileUri(path);
    const opens = this.#unansweredOpens.get(uri) ?? [];
    this.#unansweredOpens.delete(uri);
    for (const [opener, params] of opens) if (opener !== clientId) this.#open(opener, params);
  }

  /**
   * Has the file's next report passed on to the clients.
   * @param {string} path
   * @returns {string} The file's URI.
   */
  #awaitDiagnostics(path) {
    const uri = fileUri(path);
    this.#handle.registerRequestCallback(uri, (method, report) => {
      log.info(`[LSP] onDiagnosticCompleted called, filePath: ${path}`);
      this.#unansweredOpens.delete(uri);
      const { diagnostics, errorMessage } = asObject(report);
      const params = {
        uri,
        diagnostics: asList(diagnostics).filter(isText),
        errorMessage: asText(errorMessage),
      };
      this.#onMessage(notification(method, params));
    });
    return uri;
  }
}
