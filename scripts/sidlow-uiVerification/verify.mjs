// One verification from end to end: its record, its hold on the device, and the agents in between.

import { ManagerAgent } from './agents/manager.mjs';
import { getConfig } from './config.mjs';
import { withKeyMasked } from './key-mask.mjs';
import { inRole, recordInto } from './recording.mjs';
import { SequenceLog } from './sequence-log.mjs';
import { withAbortScope, withCleanUp } from './util.mjs';

/** @import { VerificationResult } from './agents/manager.mjs' */
/** @import { Context } from './mcp/server.mjs' */

const DEFAULT_TIME_LIMIT_MS = 1_000_000;

/**
 * Runs a test plan on a device to a verdict.
 * @param {string} testPlan
 * @param {string} bundleName
 * @param {boolean} freshStart
 * @param {string} [device] A serial or part of a name; needed when there are several devices.
 * @param {Context} context
 * @returns {Promise<VerificationResult>}
 */
export async function verifyUI(
  testPlan,
  bundleName,
  freshStart,
  device,
  context = { signal: AbortSignal.timeout(DEFAULT_TIME_LIMIT_MS) },
) {
  console.log('Starting verification with plan:', testPlan, bundleName);
  const { logPath, createDevice } = getConfig();

  /** @param {AbortController} controller */
  function run({ signal }) {
    const driver = createDevice(signal);
    const manager = inRole('ManagerAgent', new ManagerAgent({ ...context, signal }, driver));
    return withCleanUp(
      async () => {
        await driver.beforeTask(device);
        return manager.verifyUI(testPlan, bundleName, freshStart);
      },
      () => driver.afterTask(),
    );
  }

  // The scope ends a model request that is still under way when the one beside it fails. An error
  // may quote a body or a command line, which may hold the key.
  return recordInto(new SequenceLog(logPath), () => withAbortScope(context.signal, run)).catch(
    (error) => {
      throw withKeyMasked(error);
    },
  );
}
