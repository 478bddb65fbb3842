// The role that judges, after every action, whether the test goes on, has failed or is complete.

import { entriesOf } from '../history.mjs';
import {
  callWithResult,
  functionTool,
  imageMessage,
  systemMessage,
  toolCall,
  userMessage,
} from '../model/messages.mjs';
import { choice, field, record } from '../schema.mjs';
import { describeAction } from './action-texts.mjs';
import { NO_RESULT_CALL, runSingleToolStep } from './step.mjs';

/** @import { Entry, History, StatusEntry, Verdict } from '../history.mjs' */
/** @import { Context } from '../mcp/server.mjs' */

const PROMPT = `你是一名专业的应用测试人员。请对照用户的测试计划，根据已执行的操作和每次操作后的截图，判断测试是否在按计划进行。

状态的含义：
- error：某个已完成的步骤失败了，或者操作偏离了计划；
- normal：已完成的步骤都符合各自的预期，且还有步骤尚未执行；
- completed：计划已全部执行完毕，结果符合预期。

判断时注意：
1. 每个已完成的步骤只与它自己的预期比较，不要因为最终目标尚未达成就判为 error。
2. 滑动后界面没有变化，通常说明已到列表边缘；连续多次滑动都没有变化，则判为 error。
3. 同一操作反复执行却没有效果，判为 error。

只能通过调用 returnStatus 工具作答。`;

const TOOL = functionTool(
  'returnStatus',
  'Return the current status, reason, progress and total',
  record({
    reason: field('string', '作出该判断的依据'),
    status: choice(['completed', 'normal', 'error'], '测试的当前状态'),
    progress: field('number', '当前进行到计划的第几步'),
    total: field('number', '计划的总步数'),
  }),
);

const LOOP_SIMILARITY = 0.95;
const LOOP_WARNING =
  '检测到最近存在类似的判断结果，可能陷入死循环。请重新检查当前界面状态，确认操作是否有效。如果重复操作无效果，请调整后续计划，避免出现死循环。';

export class StatusAgent {
  #context;

  /** @param {Context} context */
  constructor(context) {
    this.#context = context;
  }

  /**
   * @param {string} task
   * @param {History} history
   * @returns {Promise<StatusEntry>}
   */
  async analyze(task, history) {
    const messages = [
      systemMessage(PROMPT),
      userMessage(`用户计划：${task}`),
      ...history.flatMap(toMessages),
    ];
    if (seemsToLoop(history)) {
      console.log(`系统警告：${LOOP_WARNING}`);
      messages.push(userMessage(`【系统警告】${LOOP_WARNING}`));
    }

    const step = await runSingleToolStep(TOOL, messages, this.#context, NO_RESULT_CALL);
    if (!step.toolCall) {
      const reason = `内部错误：${NO_RESULT_CALL}`;
      return { type: 'status', status: 'error', reason, progress: -1, total: -1, id: '' };
    }
    const verdict = /** @type {Verdict} */ (step.parsedToolCall.arguments);
    const { status, reason, progress, total } = verdict;
    this.#context.sendProgress?.(progress, total, reason);
    return { type: 'status', status, reason, progress, total, id: step.toolCall.id };
  }
}

/** @param {Entry} entry */
function toMessages(entry) {
  switch (entry.type) {
    case 'log':
      return [];
    case 'image':
      return [imageMessage(entry.base64)];
    case 'action':
      return [userMessage(`思考：${entry.reason}；${describeAction(entry)}`)];
    case 'status': {
      const { id, reason, status, progress, total } = entry;
      const call = toolCall(id, TOOL.function.name, { reason, status, progress, total });
      return callWithResult(reason, call, 'received');
    }
  }
}

/**
 * Whether the latest two verdicts say nearly the same.
 * @param {History} history
 */
export function seemsToLoop(history) {
  const [before, last] = entriesOf(history, 'status').slice(-2);
  if (!last || before.status !== last.status) return false;
  const longer = Math.max(before.reason.length, last.reason.length);
  return longer === 0 || 1 - editDistance(before.reason, last.reason) / longer > LOOP_SIMILARITY;
}

/**
 * @param {string} a
 * @param {string} b
 */
function editDistance(a, b) {
  let above = Array.from({ length: b.length + 1 }, (_, column) => column);
  for (let i = 0; i < a.length; i++) {
    const row = [i + 1];
    for (let j = 0; j < b.length; j++) {
      row.push(Math.min(row[j] + 1, above[j + 1] + 1, above[j] + Number(a[i] !== b[j])));
    }
    above = row;
  }
  return above[b.length];
}
