// Feeds a verification's record from the outside, so that neither the agents nor the driver need
// to know of it. The record and the role travel with the asynchronous context.

import { AsyncLocalStorage } from 'node:async_hooks';

/** @import { Config } from './config.mjs' */
/** @import { SequenceLog } from './sequence-log.mjs' */

/** @typedef {{log: SequenceLog, role: string}} Scope */

/** @type {AsyncLocalStorage<Scope>} */
const scopes = new AsyncLocalStorage();

/** Agents, drivers and histories only exist inside `recordInto`. */
const scope = () => /** @type {Scope} */ (scopes.getStore());

/** The name of the agent whose operation is running. */
export const currentRole = () => scope().role;

/**
 * @template T
 * @param {SequenceLog} log
 * @param {() => T} work
 */
export const recordInto = (log, work) => scopes.run({ log, role: 'UnknownClass' }, work);

/**
 * Passes the method calls that reach `target` from outside through `around`. The methods run on
 * the target itself, so the calls that it makes on itself are not seen.
 * @template {object} T
 * @param {T} target
 * @param {(method: string, args: unknown[], proceed: () => unknown) => unknown} around
 */
function intercept(target, around) {
  return new Proxy(target, {
    get(_, name) {
      const member = Reflect.get(target, name);
      if (typeof member !== 'function') return member;
      return (/** @type {unknown[]} */ ...args) =>
        around(String(name), args, () => member.apply(target, args));
    },
  });
}

/**
 * Records the operations of an agent, and runs them under its role.
 * @template {object} T
 * @param {string} role
 * @param {T} agent
 */
export function inRole(role, agent) {
  return intercept(agent, (_, args, proceed) => {
    const { log } = scope();
    log.recordAgentCall(role, args);
    return scopes.run({ log, role }, proceed);
  });
}

/**
 * @param {Config} config
 * @returns {Config}
 */
export function withRecording(config) {
  return {
    ...config,

    createDevice: (signal) =>
      intercept(config.createDevice(signal), (method, args, proceed) => {
        scope().log.recordDeviceCall(method, args);
        return proceed();
      }),

    async chat(messages, tools, toolChoice, context) {
      const answer = await config.chat(messages, tools, toolChoice, context);
      const { log, role } = scope();
      log.recordAnswer(role, answer);
      const call = answer.tool_calls?.[0]?.function;
      if (call) context.onToolUsed?.({ toolName: call.name, source: role, time: log.time() });
      return answer;
    },

    createHistory() {
      const history = config.createHistory();
      const append = history.push.bind(history);
      history.push = (...entries) => {
        for (const entry of entries) scope().log.recordEntry(entry);
        return append(...entries);
      };
      return history;
    },
  };
}
