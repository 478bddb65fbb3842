// An MCP server for one client on standard input and output, one JSON-RPC message to a line.

import { isObject, messageOf } from '../../shared/values.mjs';
import { compileValidator } from '../schema.mjs';

/** @import { Schema, Validator } from '../schema.mjs' */

/**
 * What a tool handler knows of the call that it serves.
 * @typedef {object} Context
 * @property {AbortSignal} signal
 * @property {string} [sessionId] Passed on to the model service.
 * @property {(progress: number, total?: number, message?: string) => void} [sendProgress]
 * @property {(usage: ToolUsage) => void} [onToolUsed] Told of each function that the model calls.
 */

/**
 * @typedef {{toolName: string, source: string, time: string}} ToolUsage
 * @typedef {{name: string, description: string, inputSchema: Schema, outputSchema?: Schema}} Tool
 * @typedef {(args: never, context: Context) => string | object | Promise<object>} ToolHandler
 * @typedef {{sampling?: {tools?: object}}} ClientCapabilities
 * @typedef {string | number} Id
 * @typedef {{id: Id, result?: unknown, error?: {message?: string}}} Response
 */

/**
 * The members that the handlers read, each from the messages of its own method.
 * @typedef {object} Params
 * @property {string} protocolVersion
 * @property {ClientCapabilities} [capabilities]
 * @property {string} name
 * @property {{sessionId?: unknown}} arguments
 * @property {{progressToken?: Id}} [_meta]
 * @property {string} level
 * @property {Id} requestId
 */

const INVALID_PARAMS = -32602;
const LOG_LEVELS = [
  'debug',
  'info',
  'notice',
  'warning',
  'error',
  'critical',
  'alert',
  'emergency',
];

/**
 * Half a surrogate pair, which a model may send, makes strict readers refuse the whole message.
 * @param {string} _key
 * @param {unknown} value
 */
const wellFormed = (_key, value) =>
  typeof value === 'string' ? value.replace(/\p{Surrogate}/gu, '\ufffd') : value;

export class McpStdioServer {
  /** @type {Map<string, Tool>} */
  toolMap = new Map();
  /** @type {Map<string, ToolHandler>} */
  toolHandlerMap = new Map();
  /** @type {Map<string, Validator>} */
  inputValidatorMap = new Map();
  /** @type {Map<Id, AbortController>} */
  inflightMap = new Map();
  /** @type {Map<string, {resolve: (result: unknown) => void, reject: (error: Error) => void}>} */
  pendingRequests = new Map();
  nextOutboundId = 1;
  loggingLevel = 'info';
  /** @type {((capabilities?: ClientCapabilities) => void) | undefined} Runs before the answer. */
  onInitialize;

  /**
   * @param {{name: string, version: string, description: string}} config
   * @param {object} capabilities
   */
  constructor(config, capabilities) {
    this.config = config;
    this.capabilities = capabilities;
  }

  /**
   * @param {Tool} definition
   * @param {ToolHandler} handler Gets only arguments that fit the input schema.
   */
  registerTool(definition, handler) {
    this.toolMap.set(definition.name, definition);
    this.toolHandlerMap.set(definition.name, handler);
    this.inputValidatorMap.set(definition.name, compileValidator(definition.inputSchema));
  }

  /** @param {() => void} onDisconnect Called when the client has closed either stream. */
  start(onDisconnect) {
    // Not readline: newer versions also end a line at U+2028, which JSON text may hold.
    let unfinished = '';
    process.stdin.setEncoding('utf8').on('data', (/** @type {string} */ chunk) => {
      const lines = chunk.split('\n');
      lines[0] = unfinished + lines[0];
      unfinished = lines.pop() ?? '';
      for (const line of lines) this.#handleLine(line);
    });
    process.stdin.on('end', () => {
      if (unfinished) this.#handleLine(unfinished);
      // The calls that need no waiting are still answered.
      setImmediate(onDisconnect);
    });
    process.stdin.on('error', onDisconnect);
    process.stdout.on('error', onDisconnect);
  }

  /** Reads no further, and cancels the calls in flight. */
  stop() {
    process.stdin.destroy();
    for (const controller of this.inflightMap.values()) controller.abort();
  }

  /** @param {string} line */
  #handleLine(line) {
    let message;
    try {
      message = JSON.parse(line);
    } catch (error) {
      console.log(`Failed to parse message: ${messageOf(error)}`);
      return;
    }
    // JSON that parses may still be nested too deeply to be written again, in a log or an answer.
    /** @param {unknown} error */
    const report = (error) => console.log(`Failed to handle message: ${messageOf(error)}`);
    try {
      this.#handleMessage(message)?.catch(report);
    } catch (error) {
      report(error);
    }
  }

  /** @param {unknown} message */
  #handleMessage(message) {
    if (!isObject(message) || !('method' in message || 'id' in message)) {
      console.log(`Invalid message: ${JSON.stringify(message)}`);
      return undefined;
    }
    const params = /** @type {Params} */ (message.params ?? {});
    if (!('method' in message)) return this.handleResponse(/** @type {Response} */ (message));
    if (!('id' in message)) return this.handleNotification(message.method, params);
    return this.#handleRequest(message.method, /** @type {Id} */ (message.id), params);
  }

  /**
   * @param {unknown} method
   * @param {Id} id
   * @param {Params} params
   */
  #handleRequest(method, id, params) {
    switch (method) {
      case 'ping':
        return this.handlePing(id);
      case 'initialize':
        return this.handleInitialize(id, params);
      case 'tools/list':
        return this.handleListTools(id);
      case 'tools/call':
        return this.handleCallTool(id, params);
      case 'logging/setLevel':
        return this.handleSetLevel(id, params);
      default:
        console.log('Unsupported request:', method);
    }
  }

  /** @param {Id} id */
  handlePing(id) {
    this.sendResponse(id, {});
  }

  /**
   * @param {Id} id
   * @param {Params} params
   */
  handleInitialize(id, { protocolVersion, capabilities }) {
    this.onInitialize?.(capabilities);
    this.sendResponse(id, {
      protocolVersion,
      capabilities: this.capabilities,
      serverInfo: this.config,
    });
  }

  /** @param {Id} id */
  handleListTools(id) {
    this.sendResponse(id, { tools: [...this.toolMap.values()] });
  }

  /**
   * @param {Id} id
   * @param {Params} params
   */
  handleSetLevel(id, { level }) {
    this.loggingLevel = level;
    this.sendResponse(id, {});
  }

  /**
   * @param {Id} id
   * @param {Params} params
   */
  async handleCallTool(id, params) {
    const validate = this.inputValidatorMap.get(params.name);
    const handler = this.toolHandlerMap.get(params.name);
    if (!validate || !handler) {
      return this.sendError(id, INVALID_PARAMS, `Tool ${params.name} not found`);
    }
    const complaint = validate(params.arguments);
    if (complaint) return this.sendError(id, INVALID_PARAMS, complaint);

    const controller = new AbortController();
    const { signal } = controller;
    this.inflightMap.set(id, controller);
    try {
      const args = /** @type {never} */ (params.arguments);
      const value = await handler(args, this.#contextOf(id, params, signal));
      signal.throwIfAborted();
      this.sendResponse(
        id,
        typeof value === 'string'
          ? textResult(value, false)
          : { ...textResult(JSON.stringify(value), false), structuredContent: value },
      );
    } catch (error) {
      const text = signal.aborted ? 'AbortError' : `Internal error: ${messageOf(error)}`;
      console.log(text);
      if (!signal.aborted) this.sendResponse(id, textResult(text, true));
    } finally {
      this.inflightMap.delete(id);
    }
  }

  /**
   * @param {Id} requestId
   * @param {Params} params
   * @param {AbortSignal} signal
   */
  #contextOf(requestId, { name: toolName, arguments: { sessionId }, _meta }, signal) {
    /** @type {Context} */
    const context = {
      signal,
      onToolUsed: (innerToolUsage) =>
        this.sendTracingMessage({ event: 'tool_used', requestId, toolName, innerToolUsage }),
    };
    if (typeof sessionId === 'string') context.sessionId = sessionId;
    const token = _meta?.progressToken;
    if (token !== undefined) context.sendProgress = (...step) => this.sendProgress(token, ...step);
    return context;
  }

  /**
   * @param {unknown} method
   * @param {Params} params
   */
  handleNotification(method, params) {
    if (method === 'notifications/cancelled') this.handleCancelled(params);
    else if (method !== 'notifications/initialized') {
      console.log('Unsupported notification:', method);
    }
  }

  /** @param {Params} params */
  handleCancelled({ requestId }) {
    this.inflightMap.get(requestId)?.abort();
  }

  /** @param {Response} response */
  handleResponse(response) {
    if (response.id === null) {
      return console.log(`Response with no id: ${JSON.stringify(response)}`);
    }
    const id = String(response.id);
    const pending = this.pendingRequests.get(id);
    if (!pending) return console.log(`Unmatched response: ${JSON.stringify(response)}`);
    this.pendingRequests.delete(id);
    if (response.error) pending.reject(new Error(`MCP request failed: ${response.error.message}`));
    else pending.resolve(response.result);
  }

  /**
   * Asks the client, and gives its result.
   * @param {string} method
   * @param {object} params
   * @param {AbortSignal} [signal]
   * @returns {Promise<unknown>}
   */
  async sendRequest(method, params, signal) {
    const id = `srv-${this.nextOutboundId++}`;
    const abortError = () => new DOMException('Sampling request aborted', 'AbortError');
    if (signal?.aborted) throw abortError();

    const cancel = () => {
      this.pendingRequests.get(id)?.reject(abortError());
      this.pendingRequests.delete(id);
      this.sendNotification('notifications/cancelled', { requestId: id, reason: 'aborted' });
    };
    signal?.addEventListener('abort', cancel);
    try {
      return await new Promise((resolve, reject) => {
        this.pendingRequests.set(id, { resolve, reject });
        this.sendOutboundRequest(id, method, params);
      });
    } finally {
      signal?.removeEventListener('abort', cancel);
    }
  }

  /**
   * @param {string} level
   * @param {unknown} data
   */
  sendLoggingMessage(level, data) {
    if (LOG_LEVELS.indexOf(level) < LOG_LEVELS.indexOf(this.loggingLevel)) return;
    this.sendNotification('notifications/message', { level, data });
  }

  /** @param {object} params */
  sendTracingMessage(params) {
    this.sendNotification('notifications/tracing', params);
  }

  /**
   * @param {Id} progressToken
   * @param {number} progress
   * @param {number} [total]
   * @param {string} [message]
   */
  sendProgress(progressToken, progress, total, message) {
    this.sendNotification('notifications/progress', { progressToken, progress, total, message });
  }

  /**
   * @param {Id} id
   * @param {object} result
   */
  sendResponse(id, result) {
    write({ id, result });
  }

  /**
   * @param {Id} id
   * @param {number} code
   * @param {string} message
   */
  sendError(id, code, message) {
    write({ id, error: { code, message } });
  }

  /**
   * @param {string} method
   * @param {object} params
   */
  sendNotification(method, params) {
    write({ method, params });
  }

  /**
   * @param {string} id
   * @param {string} method
   * @param {object} params
   */
  sendOutboundRequest(id, method, params) {
    write({ id, method, params });
  }
}

/**
 * @param {string} text
 * @param {boolean} isError
 */
const textResult = (text, isError) => ({ content: [{ type: 'text', text }], isError });

/** @param {object} message */
function write(message) {
  process.stdout.write(`${JSON.stringify({ jsonrpc: '2.0', ...message }, wellFormed)}\n`);
}
