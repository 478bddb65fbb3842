// Speaks the language server's own message forms, and reports what it answers through callbacks:
// a file's diagnostics under the file's URI, the answer to a request under the request's id.

import { asList, asObject, isNumber, isText, messageOf } from '../../shared/values.mjs';
import { log } from '../log.mjs';
import { contain, notification, response } from '../messages.mjs';
import { fileUri } from '../paths.mjs';
import { CallbackRegistry, RequestCallbackManager } from './callbacks.mjs';
import { Diagnostic } from './diagnostic.mjs';
import { LspClient } from './lsp-client.mjs';

/** @typedef {import('../messages.mjs').Message} Message */
/** @typedef {import('../../shared/values.mjs').JsonObject} JsonObject */
/** @typedef {import('./callbacks.mjs').Key} Key */

const DIAGNOSTIC_TIMEOUT_MS = 20_000;
const EXIT_TIMEOUT_MS = 300;

const READY = 'uloProject/onModuleInitFinish';
const PROGRESS = 'uloProject/onIndexingProgressUpdate';
const PACKAGES_CHANGED = 'uloProject/onPackageChangeFinish';
const PUBLISH = 'textDocument/publishDiagnostics';

/** @type {Map<unknown, string>} The server's answers, and the methods they are reported as. */
const ANSWERS = new Map([
  ['uloProject/onAsyncHover', 'textDocument/hover'],
  ['uloProject/onAsyncDefinition', 'textDocument/onAsyncDefinition'],
  ['uloProject/onAsyncFindUsages', 'textDocument/references'],
]);

/** @param {string} path Whether the server checks files of this kind. */
const isSourceFile = (path) => /\.(vyx|ts)$/.test(path);

export class ClientMessageHandle {
  #client;
  #diagnosticTimeout;
  #requestCallbacks = new RequestCallbackManager();
  #startCallbacks = new CallbackRegistry();
  /** @type {Map<string, Diagnostic>} The open files, by URI. */
  #files = new Map();
  /** @type {(message: Message) => void} */
  #broadcast = () => {};
  #initialized = false;
  /** @type {Promise<void> | undefined} */
  #stopped;

  /** @param {import('./lsp-client.mjs').ServerConfig} config */
  constructor(config, diagnosticTimeout = DIAGNOSTIC_TIMEOUT_MS) {
    this.#diagnosticTimeout = diagnosticTimeout;
    this.#client = new LspClient(config);
    this.#client.on('message', (text) => contain('[LSP]', () => this.#receive(text)));
    this.#client.on('error', (error) => this.#reportServerError(error.message));
  }

  start() {
    return this.#client.start();
  }

  stop() {
    this.#stopped ??= this.#stop();
    return this.#stopped;
  }

  /** Forgets the open files, and whoever waits for them or for the start. */
  clear() {
    for (const uri of this.#files.keys()) this.#requestCallbacks.clear(uri);
    this.#files.clear();
    this.#startCallbacks.clear();
  }

  /** @param {(message: Message) => void} broadcast */
  setBroadcastToClients(broadcast) {
    this.#broadcast = broadcast;
  }

  /** @param {Message} message */
  broadcastToClients(message) {
    this.#broadcast(message);
  }

  /** @param {() => void} callback */
  onInitializationCompleted(callback) {
    if (this.#initialized) callback();
    else this.#startCallbacks.register(READY, callback);
  }

  /** @param {() => void} callback */
  onIndexingProgressUpdate(callback) {
    this.#startCallbacks.register(PROGRESS, callback);
  }

  /**
   * @param {Key} key
   * @param {import('./callbacks.mjs').RequestCallback} callback
   */
  registerRequestCallback(key, callback) {
    this.#requestCallbacks.register(key, callback);
  }

  /** @param {Key} key */
  isAwaited(key) {
    return this.#requestCallbacks.hasCallback(key);
  }

  /**
   * @param {unknown} params
   * @param {number} id
   */
  sendInitialize(params, id) {
    this.#client.send('initialize', params, id);
  }

  /** @param {string[]} editors */
  sendInitialized(editors) {
    this.#client.send('initialized', { editors });
    this.#client.sendRaw(JSON.stringify(response(0, {})), 'empty response');
  }

  /**
   * @param {string} method
   * @param {import('./client-params.mjs').PositionParams} params
   * @param {number} requestId
   * @param {string} label For the log.
   */
  sendAsyncRequest(method, { requestId: _, ...params }, requestId, label) {
    params.textDocument = { ...params.textDocument, uri: fileUri(params.textDocument.uri) };
    this.#client.sendRaw(JSON.stringify(notification(method, { params, requestId })), label);
  }

  /** @param {import('./client-params.mjs').OpenParams} params */
  onAsyncOpenFile({ isFromEditor, editorFiles, textDocument }) {
    if (!isSourceFile(textDocument.uri)) return;
    const uri = fileUri(textDocument.uri);
    let file = this.#files.get(uri);
    if (!file) {
      file = new Diagnostic(uri);
      this.#files.set(uri, file);
      this.#startTimeout(file);
    }
    file.isFromEditor ||= isFromEditor;
    this.#client.send('uloProject/onAsyncDidOpen', {
      params: { editorFiles, textDocument: { ...textDocument, uri } },
    });
  }

  /** @param {import('./client-params.mjs').ChangeParams} params */
  onAsyncDidChange({ uri: path, version, contentChanges }) {
    const uri = fileUri(path);
    const file = this.#files.get(uri);
    if (file) {
      file.clear();
      this.#startTimeout(file);
    }
    this.#client.send('uloProject/onAsyncDidChange', {
      editorFiles: [path],
      params: { textDocument: { uri, version: version || null }, contentChanges },
    });
  }

  /**
   * @param {string} path
   * @param {boolean} isManual
   * @returns {boolean} False when the file stays as it was.
   */
  closeFile(path, isManual) {
    const uri = fileUri(path);
    log.info(`[LSP] didClose, uri: ${uri}`);
    const file = this.#files.get(uri);
    if (!isManual && (!file || file.isFromEditor)) {
      log.info(`[LSP] didClose skipped, the file is unknown or open in an editor, uri: ${uri}`);
      return false;
    }
    this.#requestCallbacks.clear(uri);
    this.#files.delete(uri);
    this.#client.send('textDocument/didClose', { textDocument: { uri } });
    return true;
  }

  /** @param {unknown[]} entries */
  onDidChangeWatchedFiles(entries) {
    if (entries.length === 0) return;
    const changes = entries.filter((entry) => {
      const { uri, type } = asObject(entry);
      if (isText(uri) && isNumber(type)) return true;
      log.warn('[LSP] Dropping a watched-file change without uri or type: %j', entry);
      return false;
    });
    this.#client.send('workspace/didChangeWatchedFiles', { changes });
  }

  /** @param {{moduleSet: unknown[]}} params */
  sendModuleDependencyUpdate(params) {
    log.info(`[LSP] Sending the dependencies of ${params.moduleSet.length} module(s)`);
    this.#client.send('uloProject/onDidChangePackageDependencies', { params });
  }

  async #stop() {
    log.info('[ClientMessageHandle] Sending exit notification to LSP');
    this.#client.send('exit', {});
    log.info('[ClientMessageHandle] Waiting for LSP process to exit');
    await this.#client.waitForExitOrTimeout(EXIT_TIMEOUT_MS);
    log.info('[ClientMessageHandle] LSP exit wait completed, calling stop');
    await this.#client.stop();
    this.clear();
  }

  /** @param {string} text */
  #receive(text) {
    let message;
    try {
      message = asObject(JSON.parse(text));
    } catch (error) {
      log.error(`[LSP] JSON parse error: ${messageOf(error)}, raw: ${text}`);
      return;
    }
    // The server answers in notifications; its responses say nothing that we use.
    if (message.method !== undefined) this.#dispatch(message);
  }

  /** @param {Message} message */
  #dispatch(message) {
    const { method } = message;
    const params = asObject(message.params);
    const answered = ANSWERS.get(method);
    if (method === READY && !this.#initialized) {
      this.#initialized = true;
      this.#startCallbacks.invokeOnce(READY);
      this.#startCallbacks.unregister(PROGRESS);
      this.#client.emit('initialized_done');
    } else if (method === PROGRESS && !this.#initialized) {
      this.#startCallbacks.invoke(PROGRESS);
    } else if (method === PUBLISH) {
      this.#collect(params);
    } else if (method === 'uloProject/onForceOpenFile') {
      this.#reportForceOpen(asObject(params.result).uri);
    } else if (method === PACKAGES_CHANGED) {
      this.#reportPackageChange(message);
    } else if (answered) {
      this.#reportAnswer(answered, params);
    } else {
      log.warn(
        '[LSP] handleLspMessage: no handler for notification, ignoring, ' +
          `method: ${method}, initialized: ${this.#initialized}`,
      );
    }
  }

  /** @param {JsonObject} params */
  #collect({ uri, version: type, diagnostics }) {
    if (!isText(uri) || (type ?? -1) === -1) return;
    const file = this.#files.get(uri);
    if (!file) {
      log.info(`[LSP] Diagnostic cleared for uri: ${uri}`);
      return;
    }
    file.addPass(type, asList(diagnostics));
    if (file.isComplete) this.#finalize(file, file.texts);
  }

  /** @param {Diagnostic} file */
  #startTimeout(file) {
    const timeout = this.#diagnosticTimeout;
    this.#requestCallbacks.registerTimeout(file.uri, PUBLISH, timeout, () => {
      const { texts, uri } = file;
      const silence = `received no diagnostics within ${timeout}ms from LSP, uri: ${uri}`;
      this.#finalize(file, texts, texts.length === 0 ? silence : undefined);
    });
  }

  /**
   * @param {Diagnostic} file
   * @param {string[]} diagnostics
   * @param {string} [errorMessage]
   */
  #finalize(file, diagnostics, errorMessage) {
    this.#requestCallbacks.emit(file.uri, PUBLISH, { uri: file.uri, diagnostics, errorMessage });
    file.clear();
  }

  /** @param {unknown} uri */
  #reportForceOpen(uri) {
    if (!isText(uri)) return;
    this.#requestCallbacks.emit(uri, 'textDocument/didOpen', []);
    this.#files.get(uri)?.clear();
  }

  /** @param {Message} message */
  #reportPackageChange(message) {
    const succeeded = asList(message.params)[0] === true;
    if (!succeeded) log.warn('[LSP] The dependency update failed: %j', message.params);
    this.broadcastToClients(succeeded ? message : notification(PACKAGES_CHANGED, [false]));
  }

  /**
   * @param {string} method
   * @param {JsonObject} params
   */
  #reportAnswer(method, params) {
    if (isNumber(params.requestId)) this.#requestCallbacks.emit(params.requestId, method, params);
    else log.warn(`[LSP] Dropping an answer without a numeric requestId, method: ${method}`);
  }

  /** @param {string} message */
  #reportServerError(message) {
    const waiting = [...this.#files.values()].filter(({ uri }) => this.isAwaited(uri));
    const text = JSON.stringify({ message, severity: 'Error', severityStr: 'Error' });
    for (const file of waiting) this.#finalize(file, [text]);
    if (waiting.length === 0) this.broadcastToClients(notification('quenta/error', { message }));
  }
}
