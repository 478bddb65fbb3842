// How past actions and verdicts are put to the model.

/** @import { Action, ActionEntry, Point, StatusEntry } from '../history.mjs' */

const EXECUTED = 'Action executed';

/** @param {Point} point */
const xy = (point) => point.join(', ');

/** @param {StatusEntry} entry */
export const describeStatus = ({ status, reason }) => `当前状态：${status} 原因：${reason}`;

/**
 * An action as the judge and the summary read it.
 * @param {ActionEntry} entry
 */
export function describeAction(entry) {
  return entry.name === 'none' ? '不执行任何操作' : `执行操作：${describeKind(entry, entry.error)}`;
}

/**
 * @param {Action} action
 * @param {ActionEntry['error']} error
 */
function describeKind(action, error) {
  const outcome = error ? `执行结果：失败（${error}）` : '执行结果：成功';
  switch (action.name) {
    case 'tap':
      return `单击 (${xy(action.point)})`;
    case 'doubleTap':
      return `双击 (${xy(action.point)})`;
    case 'swipe':
      return `滑动，从 (${xy(action.startPoint)}) 到 (${xy(action.endPoint)})`;
    case 'pressKey':
      return `按键 ${action.keyName}`;
    case 'inputText':
      return `输入文本，位置 (${xy(action.point)})，内容“${action.input}”，模式 ${action.mode}`;
    case 'startApp':
      return `${action.freshStart ? '重新启动应用' : '启动应用'} ${action.bundleName}，${outcome}`;
    case 'sleep':
      return `等待 ${action.duration} ms`;
    case 'touchDown':
      return `按住不放 (${xy(action.point)})`;
    case 'touchUp':
      return '放开手指';
    case 'setFoldState':
      return `设置折叠屏状态 ${action.state}，${outcome}`;
  }
}

/**
 * The reason of an action for which the model gave none.
 * @param {Action} action Its arguments stand in the order of the tool's parameters.
 */
export function defaultReason(action) {
  if (action.name === 'sleep') return `等待 ${action.duration} ms`;
  const { name, ...args } = action;
  const values = Object.values(args).flat();
  return values.length > 0 ? `调用 ${name}(${values.join(', ')})` : `调用 ${name}`;
}

/**
 * What the model that chose an action is told of its result.
 * @param {ActionEntry} entry
 */
export function resultText(entry) {
  if (entry.error) return `Action failed: ${entry.error}`;
  switch (entry.name) {
    case 'inputText':
      return `${EXECUTED}。如果软键盘仍在显示，而下一步是单击、双击、长按或滑动，必须先调用 pressKey 按 Back 键收起软键盘`;
    case 'touchDown':
      return `${EXECUTED}。手指仍按在屏幕上，下一步必须调用 touchUp`;
    case 'setFoldState':
      return `${EXECUTED}。折叠屏状态已切换为 ${entry.state}`;
    default:
      return EXECUTED;
  }
}
