// Bridges the standard streams to the project's socket, and serves that socket when nobody does.
// The process lives exactly as long as this bridge.

import { setTimeout as sleep } from 'node:timers/promises';
import { encodeFrame } from '../../shared/lsp-frame.mjs';
import { messageOf } from '../../shared/values.mjs';
import { log } from '../log.mjs';
import { frameOf, readMessages, response } from '../messages.mjs';
import { IS_WINDOWS } from '../paths.mjs';
import { ALREADY_RUNNING } from './claim-address.mjs';
import { HEARTBEAT } from './heartbeats.mjs';
import { checkOwner, connectToOwn, probe, socketAddress } from './socket.mjs';
import { SocketServer } from './socket-server.mjs';

/** @typedef {import('node:net').Socket} Socket */

const PROBE_TIMEOUT_MS = 500;
const CONNECT_ATTEMPTS = 10;
const CONNECT_TIMEOUT_MS = 3_000;
const CONNECT_PAUSE_MS = 500;
const FRAME_TEXTS = { prefix: '[StdioProxy]', noLength: 'Missing Content-Length' };
const ENDING_SIGNALS = ['SIGINT', 'SIGTERM', ...(IS_WINDOWS ? ['SIGBREAK'] : [])];

export class StdioProxy {
  #settings;
  #address;
  /** @type {SocketServer | undefined} Only in the proxy that hosts. */
  #server;
  /** @type {Socket | undefined} */
  #socket;
  #closing = false;

  /** @param {import('../options.mjs').Settings} settings */
  constructor(settings) {
    this.#settings = settings;
    this.#address = socketAddress(settings.projectRoot);
  }

  /** @param {string[]} editorFiles */
  async start(editorFiles) {
    checkOwner(this.#address);
    if (await probe(this.#address, PROBE_TIMEOUT_MS)) {
      log.info('[StdioProxy] Existing ulo-server found, connecting');
    } else {
      await this.#host(editorFiles);
    }

    try {
      this.#socket = await this.#connect();
    } catch (error) {
      await this.#server?.close();
      throw error;
    }
    // Not earlier: another proxy's probe that comes and goes is no last client leaving.
    this.#server?.closeWhenUnused(() => this.close());
    this.#bridgeSocket(this.#socket);
    this.#bridgeInput(this.#socket);
    for (const signal of ENDING_SIGNALS) process.on(signal, () => this.close());
  }

  /** Ends the process, after the language server if it runs here. */
  async close() {
    if (this.#closing) return;
    this.#closing = true;
    log.info('[StdioProxy] Exiting (connection closed or error).');
    await this.#server?.close();
    this.#socket?.destroy();
    process.exit(0);
  }

  /** @param {string[]} editorFiles */
  async #host(editorFiles) {
    log.info('[StdioProxy] No existing ulo-server found, starting SocketServer');
    const server = new SocketServer(this.#settings);
    try {
      await server.start(editorFiles);
      this.#server = server;
    } catch (error) {
      if (!messageOf(error).includes(ALREADY_RUNNING)) throw error;
      log.info('[StdioProxy] Another proxy started SocketServer first, connecting as client');
    }
  }

  async #connect() {
    for (let attempt = 1; attempt <= CONNECT_ATTEMPTS; attempt++) {
      log.info(`[StdioProxy] UDS connect attempt ${attempt}/${CONNECT_ATTEMPTS}`);
      try {
        return await connectToOwn(this.#address, CONNECT_TIMEOUT_MS);
      } catch (error) {
        log.warn(`[StdioProxy] UDS connect attempt ${attempt} failed: ${error}`);
        await sleep(CONNECT_PAUSE_MS);
      }
    }
    throw new Error(`Failed to connect to UDS after ${CONNECT_ATTEMPTS} attempts`);
  }

  /** @param {Socket} socket */
  #bridgeSocket(socket) {
    readMessages(socket, FRAME_TEXTS, ({ method, id }, body) => {
      if (method === HEARTBEAT && id !== undefined) socket.write(frameOf(response(id, {})));
      else process.stdout.write(encodeFrame(body));
    });
    socket.on('error', (error) => {
      log.error(`[StdioProxy] UDS socket error: ${error.message}`);
      this.close();
    });
    socket.on('close', () => {
      log.info('[StdioProxy] UDS socket closed');
      this.close();
    });
    process.stdout.on('error', (error) => {
      log.error(`[StdioProxy] stdout error: ${error.message}`);
      this.close();
    });
  }

  /** @param {Socket} socket */
  #bridgeInput(socket) {
    readMessages(process.stdin, FRAME_TEXTS, ({ method, id }, body) => {
      log.info('[StdioProxy] stdin → UDS (method/id):', method ?? id ?? 'unknown');
      if (socket.writable) socket.write(encodeFrame(body));
      else log.warn('[StdioProxy] UDS socket not writable');
    });
    /** @param {unknown} error */
    const finish = (error) => {
      if (this.#closing) return;
      if (error instanceof Error) log.error(`[StdioProxy] stdin error: ${error.message}`);
      else log.info('[StdioProxy] stdin finished (end or close), shutting down');
      this.close();
    };
    for (const event of ['end', 'close', 'error']) process.stdin.on(event, finish);
  }
}
