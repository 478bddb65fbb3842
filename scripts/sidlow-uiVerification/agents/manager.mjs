// The role that runs a test plan: review it, then act and judge in turns, then sum up.

import { randomUUID } from 'node:crypto';
import { getConfig } from '../config.mjs';
import { resultStore } from '../history.mjs';
import { inRole } from '../recording.mjs';
import { sleep } from '../util.mjs';
import { ActionAgent, SETTLE_MS } from './action.mjs';
import { InputValidationAgent } from './input-validation.mjs';
import { StatusAgent } from './status.mjs';
import { SummaryAgent } from './summary.mjs';

/** @import { DeviceDriver } from '../device/driver.mjs' */
/** @import { History } from '../history.mjs' */
/** @import { Context } from '../mcp/server.mjs' */

/**
 * @typedef {object} VerificationResult
 * @property {boolean} success
 * @property {string} reason
 * @property {string} successPart
 * @property {string} failPart
 * @property {string} id Names the stored history; empty when the plan was rejected.
 */

const MAX_PASSES = 100;

export class ManagerAgent {
  id = randomUUID();
  #signal;
  #device;
  #validation;
  #action;
  #status;
  #summary;

  /**
   * @param {Context} context
   * @param {DeviceDriver} device
   */
  constructor(context, device) {
    this.#signal = context.signal;
    this.#device = device;
    this.#validation = inRole('InputValidationAgent', new InputValidationAgent(context, device));
    this.#action = inRole('ActionAgent', new ActionAgent(context, device));
    this.#status = inRole('StatusAgent', new StatusAgent(context));
    this.#summary = inRole('SummaryAgent', new SummaryAgent(context));
  }

  /**
   * @param {string} plan
   * @param {string} bundleName
   * @param {boolean} freshStart
   * @returns {Promise<VerificationResult>}
   */
  async verifyUI(plan, bundleName, freshStart) {
    const review = await this.#validation.validate(plan);
    if (review.status === 'inValid') {
      return { success: false, reason: review.reason, successPart: '', failPart: '', id: '' };
    }
    this.#signal.throwIfAborted();
    if (freshStart) {
      await this.#device.pressKey('Home');
      await sleep(SETTLE_MS, this.#signal);
    }

    const history = getConfig().createHistory();
    history.push({ type: 'image', base64: await this.#device.screenshot() });
    const task = `待测试应用bundleName：${bundleName}\nfreshStart: ${freshStart}\n测试计划：\n${plan}`;
    const { success, reason } = await this.#runToVerdict(task, bundleName, history);

    history.push({ type: 'log', content: await this.#device.getLog(bundleName) });
    const summary = await this.#summary.summarySteps(history);
    resultStore.set(this.id, history);
    const faults = await this.#device.checkError();
    return { success, reason: faults ? `${reason}。${faults}` : reason, ...summary, id: this.id };
  }

  /**
   * @param {string} task
   * @param {string} bundleName
   * @param {History} history
   */
  async #runToVerdict(task, bundleName, history) {
    await this.#action.action(task, bundleName, history);
    for (let pass = 0; pass < MAX_PASSES; pass++) {
      this.#signal.throwIfAborted();
      // The next action is asked for beside the verdict, which halves the wait for the model.
      const judging = this.#status.analyze(task, history);
      const proposing = this.#action.getNextAction(task, history);
      // Its failure waits for its turn below, and is no unhandled rejection meanwhile.
      proposing.catch(() => {});
      const verdict = await judging;
      const proposal = await proposing;

      if (verdict.status === 'completed') return { success: true, reason: verdict.reason };
      history.push(verdict);
      if (verdict.status === 'error') return { success: false, reason: verdict.reason };
      await this.#action.executeAction(proposal, bundleName, history);
    }
    return { success: false, reason: `已达到验证轮数上限（${MAX_PASSES} 轮），测试计划仍未完成` };
  }
}
