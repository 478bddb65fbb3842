// What the stand-in model says: a queue of replies for each role of the verification agent.

import { SAMPLE_BUNDLE } from '../device/device.mjs';

/** @typedef {'validation' | 'action' | 'status' | 'summary'} Role */

/**
 * A reply is what the model says (`text`, a call of `name`, both or neither), or else an HTTP
 * response as it stands (`status`, with a `body` that is text or a JSON value).
 * @typedef {object} Reply
 * @property {string} [text]
 * @property {string} [name]
 * @property {object | string} [args] Text is sent unchanged, be it JSON or not.
 * @property {number} [status]
 * @property {unknown} [body]
 */

/**
 * A function is called when its request arrives, and may take its time.
 * @typedef {Reply | (() => Reply | Promise<Reply>)} Step
 */

/**
 * @typedef {object} Verification
 * @property {Step[]} [actions] At least one; by default those of the sample plan.
 * @property {'completed' | 'error'} [status] The verdict after the last action.
 * @property {string} [reason]
 * @property {string} [successPart]
 * @property {string} [failPart]
 * @property {'Any' | 'Foldable' | 'TripleFold'} [deviceType] What the plan needs.
 */

/** @type {(name: string, args?: object | string, text?: string) => Reply} */
export const call = (name, args = {}, text = undefined) => ({ name, args, text });

/** @type {(members?: object) => Reply} */
export const review = (members) =>
  call('get_input_validation_result', {
    reason: '计划明确，可以执行',
    isValid: true,
    expectedDeviceType: 'Any',
    deviceTypeReason: '由计划中的操作决定',
    ...members,
  });

/** @type {(status: string, reason: string, progress?: number, total?: number) => Reply} */
export const verdict = (status, reason, progress = 1, total = 1) =>
  call('returnStatus', { reason, status, progress, total });

/** @type {(successPart: string, failPart?: string) => Reply} */
export const summary = (successPart, failPart = '') =>
  call('get_summary_result', { successPart, failPart });

/** @type {Step} A request that is never answered. */
export const silence = () => new Promise(() => {});

export const SAMPLE_PLAN = '1. 启动应用。2. 点击 Add 按钮，计数应变为 1。';

/** The point is on the scale of 999, as a model with native calls gives it. */
export const SAMPLE_ACTIONS = [
  call('startApp', { bundleName: SAMPLE_BUNDLE, freshStart: true }, '先启动应用'),
  call('tap', { point: [500, 500] }, '点击屏幕中央的 Add 按钮'),
];

/** @type {[Role, string][]} Any other request is the action role's. */
const ROLE_TOOLS = [
  ['validation', 'get_input_validation_result'],
  ['status', 'returnStatus'],
  ['summary', 'get_summary_result'],
];

/**
 * Tells the asking role by the tool that it offers.
 * @param {string} tools Any text that names the tools.
 * @returns {Role}
 */
export const roleOf = (tools) =>
  ROLE_TOOLS.find(([, tool]) => tools.includes(tool))?.[0] ?? 'action';

export class Script {
  /** @type {Record<Role, Step[]>} */
  #queues = { validation: [], action: [], status: [], summary: [] };

  /**
   * Appends replies to a role's queue.
   * @param {Role} role
   * @param {...Step} steps
   */
  add(role, ...steps) {
    this.#queues[role].push(...steps);
  }

  /**
   * Appends all the replies of one verification; by default, of a successful `SAMPLE_PLAN`.
   * @param {Verification} verification
   */
  addVerification({
    actions = SAMPLE_ACTIONS,
    status = 'completed',
    reason = '计数已变为 1',
    successPart = '1. 启动应用\n2. 点击 Add 按钮',
    failPart = '',
    deviceType = 'Any',
  } = {}) {
    const total = actions.length;
    this.add('validation', review({ expectedDeviceType: deviceType }));
    // An action is asked for beside every verdict, also beside the last.
    this.add('action', ...actions, { text: '计划已执行完毕' });
    for (let step = 1; step < total; step++) {
      this.add('status', verdict('normal', `第 ${step} 步符合预期`, step, total));
    }
    this.add('status', verdict(status, reason, total, total));
    this.add('summary', summary(successPart, failPart));
  }

  /**
   * Takes a role's next reply.
   * @param {Role} role
   */
  async next(role) {
    const step = this.#queues[role].shift();
    if (!step) throw new Error(`no reply is scripted for the ${role} role`);
    return typeof step === 'function' ? step() : step;
  }
}
