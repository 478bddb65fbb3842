// The role that sums a finished verification up.

import { functionTool, imageMessage, systemMessage, userMessage } from '../model/messages.mjs';
import { field, record } from '../schema.mjs';
import { describeAction, describeStatus } from './action-texts.mjs';
import { NO_RESULT_CALL, runSingleToolStep } from './step.mjs';

/** @import { History } from '../history.mjs' */
/** @import { Context } from '../mcp/server.mjs' */
/** @import { Message } from '../model/messages.mjs' */

/** @typedef {{successPart: string, failPart: string}} Summary */

const PROMPT = `你是一名专业的应用测试人员。请根据下面的操作记录和截图，简明地总结本次测试实际执行过的步骤。
每个步骤占一行并依次编号，除步骤之外不要写任何其他内容。
请调用 get_summary_result 工具作答：成功的步骤写入 successPart，失败的步骤写入 failPart；没有相应的步骤时留空。`;

const TOOL = functionTool(
  'get_summary_result',
  '返回测试步骤的总结',
  record({
    successPart: field('string', '执行成功的步骤的总结'),
    failPart: field('string', '执行失败的步骤的总结'),
  }),
);

export class SummaryAgent {
  #context;

  /** @param {Context} context */
  constructor(context) {
    this.#context = context;
  }

  /**
   * @param {History} history
   * @returns {Promise<Summary>}
   */
  async summarySteps(history) {
    const messages = [systemMessage(PROMPT), ...toMessages(history)];
    const step = await runSingleToolStep(TOOL, messages, this.#context, NO_RESULT_CALL);
    if (!step.toolCall) return { successPart: '', failPart: '' };
    const { successPart, failPart } = /** @type {Summary} */ (step.parsedToolCall.arguments);
    return { successPart, failPart };
  }
}

/**
 * Each image is a message, and so is all the text between two images.
 * @param {History} history
 */
function toMessages(history) {
  /** @type {Message[]} */
  const messages = [];
  /** @param {string} line */
  const addLine = (line) => {
    const previous = messages.at(-1);
    if (typeof previous?.content === 'string') previous.content += line;
    else messages.push(userMessage(line));
  };
  for (const entry of history) {
    if (entry.type === 'image') messages.push(imageMessage(entry.base64));
    if (entry.type === 'status') addLine(`\n${describeStatus(entry)}\n`);
    if (entry.type === 'action') addLine(`${describeAction(entry)}，原因：${entry.reason}\n`);
  }
  return messages;
}
