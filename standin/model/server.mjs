// Stand-in for the vision model's service: a chat-completions endpoint on loopback that checks each
// request, and answers it from a script.
//
//   const model = await ModelServer.start();
//   model.script.addVerification();
//   ... verify SAMPLE_PLAN with model.baseUrl, model.apiKey and model.name ...
//   await model.close();

import { randomUUID } from 'node:crypto';
import { once } from 'node:events';
import { createServer } from 'node:http';
import { json } from 'node:stream/consumers';
import { checkRequest } from './check.mjs';
import { roleOf, Script } from './script.mjs';

/** @import { IncomingHttpHeaders, IncomingMessage } from 'node:http' */
/** @import { AddressInfo } from 'node:net' */
/** @import { Body } from './check.mjs' */
/** @import { Reply, Role } from './script.mjs' */

/**
 * @typedef {object} Request
 * @property {Role} role
 * @property {IncomingHttpHeaders} headers
 * @property {Body} body
 * @property {boolean} ended Whether it has been answered, or given up by the client.
 */

/** @type {(status: number, message: string) => Required<Pick<Reply, 'status' | 'body'>>} */
const failure = (status, message) => ({ status, body: { error: { message } } });

export class ModelServer {
  apiKey = `key-${randomUUID()}`;
  name = 'stand-in-vision';
  baseUrl = '';
  script = new Script();
  /** @type {Request[]} The well-formed requests, oldest first. */
  requests = [];

  #server = createServer(async (incoming, outgoing) => {
    const ended = new Promise((resolve) => outgoing.on('close', resolve));
    const { status, body } = await this.#respond(incoming, ended).catch((error) =>
      failure(400, error.message),
    );
    outgoing.writeHead(status, { 'Content-Type': 'application/json' });
    outgoing.end(typeof body === 'string' ? body : JSON.stringify(body));
  });

  static async start() {
    const model = new ModelServer();
    await once(model.#server.listen(0, '127.0.0.1'), 'listening');
    const { port } = /** @type {AddressInfo} */ (model.#server.address());
    model.baseUrl = `http://127.0.0.1:${port}/v1`;
    // A connection that is closed for being idle could cross with a client's next request.
    model.#server.keepAliveTimeout = 0;
    return model;
  }

  async close() {
    const closed = once(this.#server.close(), 'close');
    this.#server.closeAllConnections();
    await closed;
  }

  /** @param {Role} role */
  requestsOf(role) {
    return this.requests.filter((request) => request.role === role);
  }

  /**
   * @param {IncomingMessage} incoming
   * @param {Promise<unknown>} ended
   */
  async #respond(incoming, ended) {
    const { method, url, headers } = incoming;
    const body = /** @type {Body} */ (await json(incoming));
    if (method !== 'POST' || url !== '/v1/chat/completions') return failure(404, `no ${url} here`);
    // Like some real services, it quotes the key that it refuses.
    if (headers.authorization !== `Bearer ${this.apiKey}`) {
      return failure(401, `incorrect API key: ${headers.authorization}`);
    }
    if (headers['content-type'] !== 'application/json') return failure(415, 'JSON is expected');
    checkRequest(body);

    // Without native calls, the tools are described in the system prompt.
    const role = roleOf(JSON.stringify(body.tools ?? body.messages[0]));
    const request = { role, headers, body, ended: false };
    const number = this.requests.push(request);
    ended.then(() => {
      request.ended = true;
    });
    const reply = await this.script.next(role);
    if (reply.status) return { ...failure(reply.status, `status ${reply.status}`), ...reply };
    return { status: 200, body: completion(reply, `call_${number}`, body) };
  }
}

/**
 * A call is made natively when the request has tools, and is written into the text otherwise.
 * @param {Reply} reply
 * @param {string} id
 * @param {Body} request
 */
function completion({ text, name, args }, id, { model, tools }) {
  /** @type {{role: string, content: string | null, tool_calls?: object[]}} */
  const message = { role: 'assistant', content: text ?? null };
  if (name && tools) {
    const argumentsText = typeof args === 'string' ? args : JSON.stringify(args);
    message.tool_calls = [{ id, type: 'function', function: { name, arguments: argumentsText } }];
  } else if (name) {
    const written = JSON.stringify({ tool_calls: [{ id, name, arguments: args }] });
    message.content = `${text ?? ''}\n${written}`;
  }
  return {
    object: 'chat.completion',
    model,
    choices: [{ index: 0, message, finish_reason: message.tool_calls ? 'tool_calls' : 'stop' }],
    usage: { prompt_tokens: 100, completion_tokens: 10, total_tokens: 110 },
  };
}
