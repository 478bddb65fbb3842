// Shares one language server among the proxies of a project. An answer goes to the client that
// asked; everything else goes to all of them.

import { createServer } from 'node:net';
import { log } from '../log.mjs';
import { frameOf, notification, readMessages, request } from '../messages.mjs';
import { ConfigFileWatcher } from '../project/config-file-watcher.mjs';
import { DependencyMapWatcher } from '../project/dependency-map-watcher.mjs';
import { installPackages, syncBuildTool } from '../project/sync.mjs';
import { DEPENDENCIES_CHANGED, LspServerProxy } from '../server/lsp-server-proxy.mjs';
import { claimAddress } from './claim-address.mjs';
import { HEARTBEAT, Heartbeats } from './heartbeats.mjs';
import { socketAddress } from './socket.mjs';

/** @typedef {import('../messages.mjs').Message} Message */
/** @typedef {import('node:net').Socket} Socket */

const FRAME_TEXTS = { prefix: '[Proxy]', noLength: 'Missing or invalid Content-Length' };

/** Why the language server did not start, as the clients are told. */
class QuentaProxyError {
  /** @param {string | undefined} message */
  constructor(message) {
    this.code = message ? -32099 : -32000;
    this.message = message || 'Unknown error';
  }
}

function newClientId() {
  const random = Math.floor(Math.random() * 36 ** 6).toString(36);
  return `client-${Date.now()}-${random.padStart(6, '0')}`;
}

export class SocketServer {
  #settings;
  #heartbeats;
  #configWatcher;
  #dependencyWatcher;
  #listener = createServer((socket) => this.#accept(socket));
  /** @type {string[]} */
  #editorFiles = [];
  /** @type {Map<string, Socket>} */
  #clients = new Map();
  /** @type {LspServerProxy | undefined} Present while the language server starts or is ready. */
  #lsp;
  #initialized = false;
  /** Numbers the forwarded requests and the heartbeats, so that no two share an id. */
  #nextId = 1;
  /** @type {Map<unknown, {clientId: string, id: unknown}>} By the id that we gave the request. */
  #requests = new Map();
  /** @type {(() => void) | undefined} */
  #onUnused;
  /** @type {Promise<void> | undefined} */
  #closed;

  /** @param {import('../options.mjs').Settings} settings */
  constructor(settings, heartbeats = new Heartbeats()) {
    this.#settings = settings;
    this.#heartbeats = heartbeats;
    this.#configWatcher = new ConfigFileWatcher(settings.projectRoot);
    this.#dependencyWatcher = new DependencyMapWatcher(settings.projectRoot);
  }

  /**
   * Fails with an `ALREADY_RUNNING` message when another proxy serves the project.
   * @param {string[]} editorFiles
   */
  async start(editorFiles) {
    this.#editorFiles = editorFiles;
    await claimAddress(this.#listener, socketAddress(this.#settings.projectRoot));
    this.#listener.on('error', (error) => log.error(`[Proxy] Server error: ${error.message}`));
    this.#configWatcher.on('configChanged', (change) => this.#announceConfigChange(change));
    this.#configWatcher.start();
  }

  /**
   * From now on, the server closes when its last client leaves.
   * @param {() => void} onClosed
   */
  closeWhenUnused(onClosed) {
    this.#onUnused = onClosed;
  }

  close() {
    this.#closed ??= this.#shutDown();
    return this.#closed;
  }

  /** @param {Message} message */
  broadcastToAllClients(message) {
    const frame = frameOf(message);
    for (const socket of this.#clients.values()) socket.write(frame);
  }

  async #shutDown() {
    // First, so that a proxy that starts now serves itself instead of joining us. This also removes
    // the socket's file; removing it any later could hit that proxy's.
    this.#listener.close();
    this.#heartbeats.stop();
    this.#configWatcher.stop();
    this.#dependencyWatcher.stop();
    await this.#lsp?.dispose();
    this.#lsp = undefined;
    for (const socket of this.#clients.values()) socket.destroy();
    this.#clients.clear();
    this.#requests.clear();
  }

  /** @param {Socket} socket */
  #accept(socket) {
    const clientId = newClientId();
    log.info(`[Proxy] New client connected: ${clientId}`);
    this.#clients.set(clientId, socket);
    // While the language server starts, a newcomer waits for the outcome with the others.
    if (this.#initialized) this.#send(clientId, notification('quenta/initialized'));
    else if (!this.#lsp) this.#startLanguageServer();

    readMessages(socket, FRAME_TEXTS, (message) => this.#receive(clientId, message));
    socket.on('error', (error) => log.warn(`[Proxy] Client ${clientId} error: ${error.message}`));
    socket.on('close', () => {
      log.info(`[Proxy] Client ${clientId} disconnected`);
      this.#remove(clientId);
    });
  }

  /** @param {string} clientId */
  #remove(clientId) {
    this.#clients.delete(clientId);
    this.#heartbeats.forget(clientId);
    this.#lsp?.forgetClient(clientId);
    if (this.#clients.size > 0 || !this.#onUnused || this.#closed) return;
    log.info('[Proxy] Auto-exiting due to no active clients.');
    this.close().then(this.#onUnused);
  }

  /**
   * @param {string} clientId
   * @param {Message} message
   */
  #send(clientId, message) {
    this.#clients.get(clientId)?.write(frameOf(message));
  }

  /**
   * Each message is passed on before the next is looked at, so opens and changes keep their order.
   * @param {string} clientId
   * @param {Message} message
   */
  #receive(clientId, message) {
    const { id, method } = message;
    if (this.#closed) return;
    if (method === undefined) {
      if (!this.#heartbeats.settle(id)) log.warn('Received LSP response from client? Ignoring.');
    } else if (method === 'quenta/syncProject') {
      this.#syncProject();
    } else if (!this.#lsp || !this.#initialized) {
      log.warn('lsp is not initialized, please initialize before');
    } else if (id === undefined || id === null) {
      this.#lsp.sendNotification(message, clientId);
    } else {
      const ownId = this.#nextId++;
      if (this.#lsp.sendRequest({ ...message, id: ownId })) {
        this.#requests.set(ownId, { clientId, id });
      }
    }
  }

  /** @param {Message} message From the language server. */
  #route(message) {
    const asker = this.#requests.get(message.id);
    this.#requests.delete(message.id);
    if (asker) this.#send(asker.clientId, { ...message, id: asker.id });
    else this.broadcastToAllClients(message);
  }

  #startLanguageServer() {
    const lsp = new LspServerProxy(this.#settings);
    this.#lsp = lsp;
    lsp.setOnMessage((message) => this.#route(message));
    lsp.setBroadcastToClients((message) => this.broadcastToAllClients(message));
    lsp.start(this.#editorFiles, (ready) => {
      if (this.#closed) return;
      if (ready) this.#onReady(lsp);
      else this.#onFailed(lsp.consumeStartErrorMessage());
    });
  }

  /** @param {LspServerProxy} lsp Stays the language server until we close. */
  #onReady(lsp) {
    this.#initialized = true;
    log.info('[Proxy] LSP initialized, notifying all clients');
    // Watching begins first, so that whatever a client changes once it is told gets noticed.
    this.#dependencyWatcher.on('reload', (event) => this.#reloadDependencies(lsp, event));
    this.#dependencyWatcher.start();
    this.broadcastToAllClients(notification('quenta/initialized'));
    this.#heartbeats.start(() => this.#sendHeartbeats());
  }

  /** @param {string | undefined} reason */
  #onFailed(reason) {
    const error = new QuentaProxyError(reason);
    log.error('[Proxy] LSP initialization failed');
    log.error(`[Proxy] LSP initialization failed: ${error.message}`);
    this.broadcastToAllClients(notification('quenta/initializationFailed', error));
    // The next client to connect, or the next sync, tries again.
    this.#lsp = undefined;
  }

  #sendHeartbeats() {
    for (const [clientId, socket] of this.#clients) {
      const id = this.#nextId++;
      this.#heartbeats.expect(id, clientId, () => {
        log.warn(`[Proxy] Client ${clientId} heartbeat timeout, removing`);
        socket.destroy();
      });
      this.#send(clientId, request(id, HEARTBEAT));
    }
  }

  /** Blocks the process: nothing else is to see the project half installed. */
  #syncProject() {
    log.info('[Proxy] Received quenta/syncProject');
    const installed = installPackages(this.#settings);
    const success = installed && syncBuildTool(this.#settings);
    this.#heartbeats.extend();
    if (success) log.info('[Proxy] syncProject completed successfully');
    else log.error(installed ? '[Proxy] syncProject failed' : '[Proxy] pakko install failed');
    this.broadcastToAllClients(notification('quenta/syncCompleted', { success }));

    if (!success || this.#lsp) return;
    log.info('[Proxy] Retrying LSP startup after successful sync (LSP was not ready)');
    this.broadcastToAllClients(notification('quenta/reinitializing'));
    this.#startLanguageServer();
  }

  /**
   * @param {LspServerProxy} lsp
   * @param {import('../project/module-changes.mjs').ReloadEvent} event
   */
  #reloadDependencies(lsp, event) {
    const moduleSet = lsp
      .reloadDependenciesOnly(event)
      .map(({ modulePath, dependencies, dynamicDependencies }) => ({
        modulePath,
        dependencies,
        dynamicDependencies,
      }));
    lsp.sendNotification(notification(DEPENDENCIES_CHANGED, { moduleSet }));
    this.broadcastToAllClients(notification('quenta/syncCompleted', { success: true }));
  }

  /** @param {import('../project/config-file-watcher.mjs').ConfigChange} change */
  #announceConfigChange({ source, kind, relativePath, timestamp, ...names }) {
    const params = { relativePath, timestamp, changeSource: source, changeSignal: kind, ...names };
    this.broadcastToAllClients(notification('workspace/didChangeConfiguration', params));
    log.info(`[Proxy] Config change signal sent, notified ${this.#clients.size} client(s)`);
  }
}
