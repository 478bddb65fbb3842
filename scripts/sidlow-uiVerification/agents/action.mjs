// The role that drives the device: it asks the model for the next action, and performs it.

import { messageOf } from '../../shared/values.mjs';
import { getConfig } from '../config.mjs';
import { entriesOf } from '../history.mjs';
import { imageSize } from '../image.mjs';
import {
  assistantMessage,
  callWithResult,
  imageMessage,
  systemMessage,
  textOf,
  toolCall,
  userMessage,
} from '../model/messages.mjs';
import { sleep } from '../util.mjs';
import { defaultReason, describeStatus, resultText } from './action-texts.mjs';
import { actionTools, toAction } from './action-tools.mjs';
import { runAgentStep, ToolCallValidator } from './step.mjs';

/** @import { DeviceDriver } from '../device/driver.mjs' */
/** @import { Action, Entry, History, Point } from '../history.mjs' */
/** @import { Context } from '../mcp/server.mjs' */
/** @import { FunctionTool } from '../model/messages.mjs' */
/** @import { StepResult } from './step.mjs' */

/** How long the screen gets to come to rest after an input. */
export const SETTLE_MS = 1500;

const PROMPT = `你是运行在 Nimbra 设备上的自动化测试助手。请根据测试计划、已执行的操作和最新的截图分析当前状态，并且只通过调用工具来操作设备。

规则：
1. 每次只执行一步操作；操作之前，先说明你的思考。
2. 需要启动应用时，调用 startApp。
3. 滑动后界面没有变化，说明已到列表边缘，应改向相反的方向滑动。
4. 桌面只能左右滑动，不能上下滑动。
5. 界面空白、正在加载或需要等待时，调用 sleep。
`;

export class ActionAgent {
  #context;
  #device;
  /** @type {{tools: FunctionTool[], validator: ToolCallValidator} | undefined} */
  #toolsAndValidator;

  /**
   * @param {Context} context
   * @param {DeviceDriver} device
   */
  constructor(context, device) {
    this.#context = context;
    this.#device = device;
  }

  async getToolsAndValidator() {
    if (!this.#toolsAndValidator) {
      const tools = actionTools(await this.#device.getFoldableInfo());
      this.#toolsAndValidator = { tools, validator: new ToolCallValidator(tools) };
    }
    return this.#toolsAndValidator;
  }

  /**
   * @param {string} task
   * @param {string} bundleName
   * @param {History} history
   */
  async action(task, bundleName, history) {
    await this.executeAction(await this.getNextAction(task, history), bundleName, history);
  }

  /**
   * @param {string} task
   * @param {History} history
   */
  async getNextAction(task, history) {
    const { tools, validator } = await this.getToolsAndValidator();
    const messages = [
      systemMessage(PROMPT + getConfig().imageLocator.getPrompt()),
      userMessage(task),
      ...history.flatMap(toMessages),
    ];
    const isHeld = heldPoint(history) !== undefined;
    return runAgentStep(tools, validator, messages, this.#context, {
      checkFunction({ name }) {
        if (isHeld && name !== 'touchUp') return 'touchDown 操作后必须调用 touchUp 操作';
        if (!isHeld && name === 'touchUp') return 'touchUp 操作前必须先调用 touchDown 操作';
      },
    });
  }

  /**
   * @param {StepResult} step
   * @param {string} bundleName
   * @param {History} history
   */
  async executeAction(step, bundleName, history) {
    const text = textOf(step.result.content);
    if (!step.toolCall) {
      history.push({ type: 'action', id: '', name: 'none', reason: text || '没有可执行的操作' });
      return;
    }
    const { signal } = this.#context;
    signal.throwIfAborted();
    history.push({ type: 'log', content: await this.#device.getLog(bundleName) });
    signal.throwIfAborted();

    const action = toAction(step.parsedToolCall, (await this.getToolsAndValidator()).tools);
    const outcome = await this.#perform(action, history);
    const reason = text || defaultReason(action);
    history.push({ type: 'action', id: step.toolCall.id, reason, ...action, ...(outcome ?? {}) });

    if (action.name !== 'sleep') await sleep(SETTLE_MS, signal);
    history.push({ type: 'image', base64: await this.#device.screenshot() });
  }

  /**
   * Starting and folding can fail without ending the verification, and give their error.
   * @param {Action} action
   * @param {History} history
   */
  async #perform(action, history) {
    const device = this.#device;
    const onScreen = await this.#pointMapping(history);
    switch (action.name) {
      case 'tap':
      case 'doubleTap':
      case 'touchDown':
        return device[action.name](...onScreen(action.point));
      case 'touchUp':
        // getNextAction accepts it only while a point is held.
        return device.touchUp(...onScreen(/** @type {Point} */ (heldPoint(history))));
      case 'swipe':
        return device.swipe(...onScreen(action.startPoint), ...onScreen(action.endPoint));
      case 'pressKey':
        return device.pressKey(action.keyName);
      case 'inputText':
        return device.inputText(...onScreen(action.point), action.input, action.mode);
      case 'sleep':
        return sleep(action.duration, this.#context.signal);
      case 'startApp':
        return device.startApp(action.bundleName, action.freshStart);
      case 'setFoldState':
        return device.setFoldState(action.state).then(
          () => ({ error: null }),
          (error) => ({ error: messageOf(error) }),
        );
    }
  }

  /**
   * The screen's size is read for every action, since folding or turning the device changes it.
   * @param {History} history It opens with a screenshot.
   */
  async #pointMapping(history) {
    const [latest] = entriesOf(history, 'image').slice(-1);
    const image = imageSize(latest.base64);
    const screen = await this.#device.getScreenSize();
    const { imageLocator } = getConfig();
    return (/** @type {Point} */ point) => imageLocator.pointInterp(point, image, screen);
  }
}

/**
 * Where the finger is, when the last action put it down.
 * @param {History} history
 */
function heldPoint(history) {
  const last = entriesOf(history, 'action').at(-1);
  return last?.name === 'touchDown' ? last.point : undefined;
}

/** @param {Entry} entry */
function toMessages(entry) {
  switch (entry.type) {
    case 'log':
      return [];
    case 'image':
      return [imageMessage(entry.base64)];
    case 'status':
      return [userMessage(describeStatus(entry))];
    case 'action': {
      const { type: _type, error: _error, id, name, reason, ...args } = entry;
      if (name === 'none') return [assistantMessage(reason)];
      return callWithResult(reason, toolCall(id, name, args), resultText(entry));
    }
  }
}
