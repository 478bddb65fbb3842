// Stands between the client and clangd: holds back what clangd cannot take yet, replays the
// handshake to it once it runs, and from then on relays every message.

import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { messageOf } from '../shared/values.mjs';
import { dismissBackend, killBackend, spawnBackend } from './backend.mjs';
import { INITIALIZE_RESULT } from './capabilities.mjs';
import { findWorkspaceRoot } from './locate.mjs';
import { kindOf, readMessages, writerOn } from './messages.mjs';

/** @typedef {import('./messages.mjs').Message} Message */

/**
 * @typedef {object} Dependencies
 * @property {NodeJS.WritableStream} stderr
 * @property {(code: number) => void} exit Called once, when no clangd is left.
 */

const DATABASE_POLL_MS = 1000;
const INVALID_REQUEST = -32600;
const SERVER_NOT_INITIALIZED = -32002;
const DOCUMENT_NOTIFICATIONS = new Set([
  'textDocument/didOpen',
  'textDocument/didChange',
  'textDocument/didClose',
  'textDocument/didSave',
]);

export class ClangdProxy {
  #dependencies;
  #clientWriter;
  /** @type {Message[]} */
  #queuedDocumentNotifications = [];
  /** @type {Message[]} */
  #pendingBackendMessages = [];
  /** @type {'preInitialize' | 'waitingForDatabase' | 'startingBackend' | 'proxying' | 'shuttingDown'} */
  #state = 'preInitialize';
  #hasExited = false;
  #shutdownRequested = false;
  #clientInitialized = false;
  /** @type {Message | null} */
  #initializeRequest = null;
  /** @type {import('./backend.mjs').Backend | null} */
  #backend = null;
  /** @type {import('./messages.mjs').Writer | null} */
  #backendWriter = null;
  /** @type {NodeJS.Timeout | undefined} */
  #pollHandle;

  /**
   * @param {NodeJS.ReadableStream} input
   * @param {NodeJS.WritableStream} output
   * @param {Dependencies} dependencies
   */
  constructor(input, output, dependencies) {
    this.#dependencies = dependencies;
    this.#clientWriter = writerOn(output);
    readMessages(
      input,
      (message) => this.#handleClientMessage(message),
      (error) => this.#handleProtocolError('client', error),
    );
    // The pipes are all that tells of a host that was killed.
    input.on('end', () => this.#handleClientEnd());
    output.on('error', () => this.#exit(1));
  }

  get #backendReady() {
    return this.#state === 'proxying';
  }

  /** @param {Message} message */
  #handleClientMessage(message) {
    if (this.#hasExited) return;
    const kind = kindOf(message);
    const request = kind === 'request' && message.method;
    const notification = kind === 'notification' && message.method;
    if (notification === 'initialized') this.#clientInitialized = true;

    if (request === 'initialize') {
      this.#handleInitialize(message);
    } else if (request === 'shutdown') {
      this.#handleShutdown(message);
    } else if (notification === 'exit') {
      this.#handleExit();
    } else if (this.#backendReady) {
      this.#backendWriter?.(message);
    } else if (notification && DOCUMENT_NOTIFICATIONS.has(notification)) {
      this.#queuedDocumentNotifications.push(message);
    } else if (kind === 'request') {
      this.#refuse(message, SERVER_NOT_INITIALIZED, 'clangd backend is not ready yet');
    }
  }

  /** @param {Message} request */
  #handleInitialize(request) {
    if (this.#initializeRequest) {
      this.#refuse(request, INVALID_REQUEST, 'initialize has already been received');
      return;
    }
    this.#initializeRequest = request;
    this.#clientWriter({ jsonrpc: '2.0', id: request.id, result: INITIALIZE_RESULT });
    if (this.#state === 'shuttingDown') return;

    this.#state = 'waitingForDatabase';
    const workspaceRoot = findWorkspaceRoot(request.params);
    if (workspaceRoot === null) return;
    const compileCommandsDir = join(workspaceRoot, '.idea', '.brisca', 'cxx');
    const compileCommandsFilePath = join(compileCommandsDir, 'compile_commands.json');
    const poll = () => {
      if (existsSync(compileCommandsFilePath)) this.#startBackend(compileCommandsDir, request);
    };
    this.#pollHandle = setInterval(poll, DATABASE_POLL_MS);
    poll();
  }

  /**
   * @param {string} compileCommandsDir
   * @param {Message} initializeRequest
   */
  #startBackend(compileCommandsDir, initializeRequest) {
    clearInterval(this.#pollHandle);
    this.#state = 'startingBackend';
    /** @param {unknown} error */
    const failToStart = (error) => this.#fail(`Failed to start clangd: ${messageOf(error)}`);
    try {
      this.#backend = spawnBackend(compileCommandsDir);
    } catch (error) {
      failToStart(error);
      return;
    }
    const { stdin, stdout, stderr } = this.#backend;
    this.#backend.on('error', failToStart);
    this.#backend.on('close', (code) => this.#handleBackendExit(code));
    readMessages(
      stdout,
      (message) => this.#handleBackendMessage(message),
      (error) => this.#handleProtocolError('backend', error),
    );
    stderr.on('data', (chunk) => this.#dependencies.stderr.write(chunk));
    this.#backendWriter = writerOn(stdin);
    this.#backendWriter(initializeRequest);
  }

  /** @param {Message} message */
  #handleBackendMessage(message) {
    if (this.#state === 'shuttingDown') return;
    if (this.#backendReady) {
      this.#clientWriter(message);
    } else if (kindOf(message) === 'response' && message.id === this.#initializeRequest?.id) {
      // The client has had its answer already, so this one goes no further.
      this.#startProxying();
    } else {
      this.#pendingBackendMessages.push(message);
    }
  }

  #startProxying() {
    this.#state = 'proxying';
    if (this.#clientInitialized) {
      this.#backendWriter?.({ jsonrpc: '2.0', method: 'initialized', params: {} });
    }
    for (const held of this.#queuedDocumentNotifications.splice(0)) this.#backendWriter?.(held);
    for (const held of this.#pendingBackendMessages.splice(0)) this.#clientWriter(held);
  }

  /** @param {Message} request */
  #handleShutdown(request) {
    this.#shutdownRequested = true;
    if (this.#backendReady) {
      this.#backendWriter?.(request);
      return;
    }
    this.#stop();
    this.#clientWriter({ jsonrpc: '2.0', id: request.id, result: null });
  }

  #handleExit() {
    if (this.#backendReady) this.#backendWriter?.({ jsonrpc: '2.0', method: 'exit', params: null });
    else this.#exit(this.#shutdownRequested ? 0 : 1);
  }

  /** A clangd that is ready may still be answering the client's last messages. */
  #handleClientEnd() {
    if (this.#backend && this.#backendReady) dismissBackend(this.#backend);
    else this.#exit(0);
  }

  /** @param {number | null} code Null when a signal ended clangd. */
  #handleBackendExit(code) {
    this.#backend = null;
    this.#backendWriter = null;
    // A clangd that was killed on "shutdown" has not failed, and the client's "exit" is still due.
    if (this.#state !== 'shuttingDown') this.#exit(code ?? 1);
  }

  /**
   * @param {'client' | 'backend'} source
   * @param {unknown} error
   */
  #handleProtocolError(source, error) {
    this.#fail(`Failed to parse ${source} message: ${messageOf(error)}`);
  }

  /**
   * @param {Message} request
   * @param {number} code
   * @param {string} message
   */
  #refuse({ id }, code, message) {
    this.#clientWriter({ jsonrpc: '2.0', id, error: { code, message } });
  }

  /** @param {string} reason */
  #fail(reason) {
    if (!this.#hasExited) this.#dependencies.stderr.write(`${reason}\n`);
    this.#exit(1);
  }

  #stop() {
    this.#state = 'shuttingDown';
    clearInterval(this.#pollHandle);
    if (this.#backend) killBackend(this.#backend);
  }

  /** @param {number} code */
  #exit(code) {
    if (this.#hasExited) return;
    this.#hasExited = true;
    this.#stop();
    if (this.#backend) this.#backend.on('close', () => this.#dependencies.exit(code));
    else this.#dependencies.exit(code);
  }
}
