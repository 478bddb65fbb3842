// Small tools for failures and cancellation.

import { setTimeout } from 'node:timers/promises';
import { messageOf } from '../shared/values.mjs';

/**
 * @param {number} milliseconds
 * @param {AbortSignal} signal Ends the wait with an abort error.
 */
export const sleep = (milliseconds, signal) => setTimeout(milliseconds, undefined, { signal });

/**
 * Runs work under a controller that follows `signal`, and aborts what the work leaves running.
 * @template T
 * @param {AbortSignal} signal
 * @param {(controller: AbortController) => Promise<T>} work
 */
export async function withAbortScope(signal, work) {
  signal.throwIfAborted();
  const controller = new AbortController();
  const follow = () => controller.abort(signal.reason);
  signal.addEventListener('abort', follow);
  try {
    return await work(controller);
  } finally {
    signal.removeEventListener('abort', follow);
    controller.abort();
  }
}

/**
 * Like try and finally, except that a failed clean-up does not hide why the work failed: a lost
 * device fails both.
 * @template T
 * @param {() => Promise<T>} work
 * @param {() => Promise<unknown>} cleanUp
 */
export async function withCleanUp(work, cleanUp) {
  const result = await work().catch(async (error) => {
    await cleanUp().catch((second) => console.log(`Clean-up failed: ${messageOf(second)}`));
    throw error;
  });
  await cleanUp();
  return result;
}
