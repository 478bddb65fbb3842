// The client of a chat-completions endpoint. The API key leaves it in one header only. The
// service's answer is passed on as it came; an error that quotes the service or the HTTP library
// is cleared of the key, since both may quote it.

import { randomUUID } from 'node:crypto';
import { messageOf, tryParseJson } from '../../shared/values.mjs';
import { maskKey } from '../key-mask.mjs';
import { fetchWithRetry, RETRY_LIMITS } from './transport.mjs';

/** @import { ChatResponse, Complete } from './messages.mjs' */
/** @import { Reply } from './transport.mjs' */

const QUOTED_BODY_LENGTH = 200;

export class ChatCompletionsClient {
  #config;
  #limits;
  /** @type {{completions: {create: Complete}}} */
  chat = { completions: { create: (request, options) => this.#create(request, options) } };

  /** @param {{baseURL: string, apiKey: string}} config */
  constructor(config, limits = RETRY_LIMITS) {
    this.#config = config;
    this.#limits = limits;
  }

  /** @type {Complete} */
  async #create(request, { signal, sessionId }) {
    const { baseURL, apiKey } = this.#config;
    if (!apiKey || !baseURL || !request.model) {
      throw new Error(
        'UI_VERIFY_API_KEY/UI_VERIFY_BASE_URL/UI_VERIFY_MODEL_NAME environment variables are not set',
      );
    }
    const chatId = randomUUID().replaceAll('-', '');
    console.log(`[chatId] ${chatId}`);
    console.log(`[sessionId] ${sessionId ?? ''}`);

    const headers = {
      'Content-Type': 'application/json',
      Authorization: `Bearer ${apiKey}`,
      'Chat-Id': chatId,
      ...(sessionId && { 'Session-Id': sessionId }),
    };
    const post = { method: 'POST', headers, body: JSON.stringify(request) };
    const url = `${baseURL}/chat/completions`;
    const reply = await fetchWithRetry(url, post, signal, this.#limits).catch((error) => {
      signal.throwIfAborted();
      // "fetch failed" alone does not say what to mend.
      const cause = error.cause && (error.cause.message || error.cause.code);
      throw new Error(this.#redact(messageOf(error) + (cause ? `: ${cause}` : '')));
    });
    return this.#parse(reply);
  }

  /**
   * @param {Reply} reply
   * @returns {ChatResponse}
   */
  #parse({ status, body }) {
    const response = /** @type {ChatResponse | undefined} */ (tryParseJson(body));
    if (response === undefined) {
      const start = this.#redact(body).slice(0, QUOTED_BODY_LENGTH);
      throw new Error(`The response (status ${status}) is not valid JSON: ${start}`);
    }
    return response;
  }

  /** @param {string} text */
  #redact(text) {
    return maskKey(text, this.#config.apiKey);
  }
}
