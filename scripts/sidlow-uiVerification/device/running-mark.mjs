// The file on a device that keeps other verifications off it. Its owner touches it regularly, so
// that one left behind by a killed agent soon goes stale.

import { randomBytes } from 'node:crypto';
import { messageOf } from '../../shared/values.mjs';
import { linesOf, quote } from './connector.mjs';

/** @import { Shell } from './connector.mjs' */

export const DEVICE_TMP = '/data/local/tmp';
const MARK_PREFIX = 'ui-verification-';
const REFRESH_MS = 10_000;
const STALE_AFTER_SECONDS = 15;

/**
 * Fails when a verification runs on the device, and clears stale marks away.
 * @param {Shell} shell
 */
export async function checkExistingRunning(shell) {
  const listing = await shell(`ls -1 ${DEVICE_TMP}/${MARK_PREFIX}*`).catch(() => '');
  if (listing.includes('No such file')) return;
  for (const path of linesOf(listing)) {
    const touched = Number.parseInt(await shell(`stat -c %Y ${quote(path)}`), 10);
    const now = Number.parseInt(await shell('date +%s'), 10);
    if (now - touched < STALE_AFTER_SECONDS) {
      const name = path.replace(`${DEVICE_TMP}/`, '');
      throw new Error(`检测到正在运行的验证任务（ID: ${name}），请稍后再试`);
    }
    await shell(`rm ${quote(path)}`);
  }
}

export class RunningMark {
  /** @type {string | null} */
  runningID = null;
  /** @type {NodeJS.Timeout | undefined} */
  runningInterval;
  /** @type {Promise<unknown> | undefined} */
  #refreshing;
  #shell;

  /** @param {Shell} shell It must go on working once the verification is cancelled. */
  constructor(shell) {
    this.#shell = shell;
  }

  async createRunningID(refreshMs = REFRESH_MS) {
    const name = `${MARK_PREFIX}${Date.now()}-${randomBytes(4).toString('hex')}`;
    const touch = () => this.#shell(`touch ${DEVICE_TMP}/${name}`);
    await touch();
    this.runningID = name;
    this.runningInterval = setInterval(() => {
      this.#refreshing ??= touch()
        .catch((error) => console.log(`Failed to refresh the running mark: ${messageOf(error)}`))
        .finally(() => {
          this.#refreshing = undefined;
        });
    }, refreshMs).unref();
  }

  async removeRunningID() {
    clearInterval(this.runningInterval);
    // A touch that is still on its way would bring the mark back.
    await this.#refreshing;
    if (this.runningID) await this.#shell(`rm ${DEVICE_TMP}/${this.runningID}`);
    this.runningID = null;
  }
}
