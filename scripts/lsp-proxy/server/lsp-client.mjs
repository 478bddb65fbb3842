// The language server's process, and the frames to and from it.

import { spawn } from 'node:child_process';
import { EventEmitter } from 'node:events';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { encodeFrame } from '../../shared/lsp-frame.mjs';
import { log } from '../log.mjs';
import { notification, request } from '../messages.mjs';
import { slashForm } from '../paths.mjs';
import { ServerFrameReader } from './server-frames.mjs';

/**
 * @typedef {object} ServerConfig
 * @property {string} serverPath The server's script.
 * @property {string} logPath Empty when the proxy logs to no file.
 * @property {string} indexingDataLocation
 * @property {number} [heapLimit] In megabytes.
 */

const DEFAULT_HEAP_LIMIT_MB = 8192;
const SETTLE_MS = 500;
const REAP_TIMEOUT_MS = 1_000;

/** @param {ServerConfig} config */
export const serverLogDir = ({ logPath }) => slashForm(join(logPath, 'lspLog'));

/** @extends {EventEmitter<{message: [text: string], error: [Error], initialized_done: []}>} */
export class LspClient extends EventEmitter {
  #config;
  /** @type {import('node:child_process').ChildProcessWithoutNullStreams | undefined} While alive. */
  #child;
  #closing = false;

  /** @param {ServerConfig} config */
  constructor(config) {
    super();
    this.#config = config;
  }

  async start() {
    const { serverPath, indexingDataLocation, heapLimit } = this.#config;
    const logDir = serverLogDir(this.#config);
    mkdirSync(logDir, { recursive: true });
    mkdirSync(indexingDataLocation, { recursive: true });
    const args = [
      '--expose-gc',
      `--max-old-space-size=${heapLimit ?? DEFAULT_HEAP_LIMIT_MB}`,
      '--report-on-fatalerror',
      '--report-uncaught-exception',
      `--report-filename=nodejs_error_${Date.now()}.txt`,
      `--report-dir=${logDir}`,
      serverPath,
      '--stdio',
      `--logger-path=${logDir}`,
      '--logger-level=TRACE',
    ];
    const node = process.execPath || 'node';
    log.info(`[LspClient] Starting process: node ${args.join(' ')}`);
    log.info(`[LspClient] nodePath: ${node}`);
    // It stays in our process group, so that whoever kills the group ends it with us.
    this.#adopt(spawn(node, args, { windowsHide: true }));
    await sleep(SETTLE_MS);
    log.info('[LspClient] start lsp process success');
  }

  /**
   * @param {string} text
   * @param {string} label For the log.
   */
  sendRaw(text, label) {
    if (!this.#child?.stdin.writable) {
      log.warn('[LspClient] Cannot send message, stdin not writable');
      return;
    }
    log.info(`[LspClient] send message: ${label}`);
    this.#child.stdin.write(encodeFrame(text));
  }

  /**
   * @param {string} method
   * @param {unknown} params
   * @param {number} [id]
   */
  send(method, params, id) {
    const message = id === undefined ? notification(method, params) : request(id, method, params);
    this.sendRaw(JSON.stringify(message), method);
  }

  /** Kills the server, with the signal that a hung one cannot ignore, and reaps it. */
  async stop() {
    this.#closing = true;
    this.#child?.kill('SIGKILL');
    await this.waitForExitOrTimeout(REAP_TIMEOUT_MS);
  }

  /**
   * @param {number} timeout In milliseconds.
   * @returns {Promise<void>}
   */
  waitForExitOrTimeout(timeout) {
    return new Promise((resolve) => {
      if (!this.#child) return resolve();
      const timer = setTimeout(resolve, timeout);
      this.#child.once('exit', () => {
        clearTimeout(timer);
        resolve();
      });
    });
  }

  /** @param {import('node:child_process').ChildProcessWithoutNullStreams} child */
  #adopt(child) {
    child.on('error', (error) => {
      log.error(`[LspClient] process error: ${error.message}`);
      this.#raise(error.message);
    });
    if (child.pid === undefined) return;
    this.#child = child;

    // Even a crash of the proxy leaves no language server behind.
    const kill = () => child.kill('SIGKILL');
    process.once('exit', kill);
    child.on('exit', (code) => {
      process.off('exit', kill);
      this.#child = undefined;
      log.info(`[LSP EXIT] code=${code}`);
      this.#raise(`LSP process exited with code ${code}`);
    });

    const reader = new ServerFrameReader();
    child.stdout.on('data', (chunk) => {
      for (const text of reader.read(chunk)) this.emit('message', text);
    });
    child.stderr.setEncoding('utf8').on('data', (text) => {
      const message = `[LspClient] stderr: ${text.trim()}`;
      log.error(message);
      this.#raise(message);
    });
    child.stdin.on('error', (error) => log.warn(`[LspClient] stdin error: ${error.message}`));
  }

  /** @param {string} message */
  #raise(message) {
    if (!this.#closing) this.emit('error', new Error(message));
  }
}
