// One HTTP request to the model service, repeated while the service is failing, slow or queueing.

import { sleep, withAbortScope } from '../util.mjs';

export const RETRY_LIMITS = {
  attempts: 3,
  attemptTimeoutMs: 120_000,
  baseDelayMs: 500,
  queueDelayMs: 2000,
  maxDelayMs: 10_000,
  queueWaits: 30,
};

const QUEUE_FULL = 406;
const REQUEST_TIMEOUT = 408;
const TOO_MANY_REQUESTS = 429;

/** @typedef {{status: number, body: string}} Reply */

/** @param {number} status */
const isTransient = (status) =>
  status >= 500 || status === TOO_MANY_REQUESTS || status === REQUEST_TIMEOUT;

/**
 * Gives the last reply, whatever its status. A network failure is not retried.
 * @param {string} url
 * @param {RequestInit} request
 * @param {AbortSignal} signal
 * @returns {Promise<Reply>}
 */
export async function fetchWithRetry(url, request, signal, limits = RETRY_LIMITS) {
  let attempts = 0;
  let queuedInRow = 0;
  for (;;) {
    const reply = await attempt(url, request, signal, limits.attemptTimeoutMs);
    let delay;
    if (reply.status === QUEUE_FULL && ++queuedInRow <= limits.queueWaits) {
      delay = Math.min(limits.queueDelayMs * queuedInRow, limits.maxDelayMs);
      console.log(`Status 406 received, likely due to queue. Retrying in ${delay} ms`);
    } else if (isTransient(reply.status) && ++attempts < limits.attempts) {
      queuedInRow = 0;
      delay = Math.min(limits.baseDelayMs * 2 ** attempts, limits.maxDelayMs);
      console.log(
        `Request failed with status ${reply.status}, retrying in ${delay} ms (attempt ${attempts} of ${limits.attempts})`,
      );
    } else {
      return reply;
    }
    await sleep(delay, signal);
  }
}

/**
 * The deadline covers the body too: a service may stall after its headers.
 * @param {string} url
 * @param {RequestInit} request
 * @param {AbortSignal} signal
 * @param {number} timeoutMs
 * @returns {Promise<Reply>}
 */
function attempt(url, request, signal, timeoutMs) {
  return withAbortScope(signal, async (controller) => {
    const deadline = setTimeout(() => controller.abort(), timeoutMs);
    try {
      const response = await fetch(url, { ...request, signal: controller.signal });
      return { status: response.status, body: await response.text() };
    } catch (error) {
      if (signal.aborted || !controller.signal.aborted) throw error;
      console.log(`Request timed out after ${timeoutMs} ms`);
      const timeout = { message: `Request timed out after ${timeoutMs}ms`, type: 'timeout_error' };
      return { status: REQUEST_TIMEOUT, body: JSON.stringify({ error: timeout }) };
    } finally {
      clearTimeout(deadline);
    }
  });
}
