// The actions that the model may choose from, as function tools.

import { functionTool } from '../model/messages.mjs';
import { choice, field, record } from '../schema.mjs';

/** @import { FoldableInfo } from '../device/emulator.mjs' */
/** @import { Action } from '../history.mjs' */
/** @import { FunctionTool } from '../model/messages.mjs' */
/** @import { ParsedCall } from './step.mjs' */

/** @param {string} description */
const point = (description) => ({
  type: 'array',
  items: { type: 'number' },
  minItems: 2,
  maxItems: 2,
  description: `${description}，格式为 [x, y]`,
});

const BASIC_TOOLS = [
  functionTool('tap', '单击屏幕上的指定位置', record({ point: point('单击的位置') })),
  functionTool('doubleTap', '双击屏幕上的指定位置', record({ point: point('双击的位置') })),
  functionTool(
    'swipe',
    '从起点滑动到终点',
    record({
      startPoint: point('滑动的起点，应远离屏幕边缘'),
      endPoint: point('滑动的终点，应远离屏幕边缘'),
    }),
  ),
  functionTool(
    'pressKey',
    '按下按键：Home 回到桌面，Back 返回上一级或收起软键盘',
    record({ keyName: choice(['Home', 'Back'], '按键名称') }),
  ),
  functionTool(
    'inputText',
    '在指定位置的输入框中输入文本',
    record({
      point: point('输入框的位置'),
      input: field('string', '要输入的文本，可以有多行'),
      mode: choice(
        ['clearAndInput', 'append'],
        'clearAndInput 先清空输入框再输入，append 追加到已有文本之后',
      ),
    }),
  ),
  functionTool(
    'startApp',
    '启动指定包名的应用',
    record({
      bundleName: field('string', '应用的包名'),
      freshStart: field('boolean', '是否先结束正在运行的应用进程'),
    }),
  ),
  functionTool(
    'sleep',
    '等待一段固定的时间',
    record({ duration: field('number', '等待的时长，单位为毫秒') }),
  ),
  functionTool(
    'touchDown',
    '在指定位置按住不放；之后必须调用 touchUp，两者合起来是一次长按',
    record({ point: point('按住的位置') }),
  ),
  functionTool('touchUp', '放开手指；只能在 touchDown 之后调用', record({})),
];

/** @type {Record<string, string>} */
const FOLD_STATE_LABELS = {
  open: '完全展开',
  'half-open': '悬停/半展开',
  close: '闭合',
  'vertical-open': '竖向展开',
  single: '单屏展示',
  double: '双屏展示',
  triple: '三屏全展开',
  'left-folded-right-half-folded': '左折叠右半折',
  'left-half-folded-right-expanded': '左半折右展开',
  'left-expanded-right-folded': '左展开右折叠',
  'left-half-folded-right-folded': '左半折右折叠',
  'left-expanded-right-half-folded': '左展开右半折',
  'left-half-folded-right-half-folded': '左右均半折',
};

/** @param {FoldableInfo | null} foldable */
export function actionTools(foldable) {
  if (!foldable) return BASIC_TOOLS;
  const states = foldable.supportedStates;
  const labelled = states.map((state) => `${state}（${FOLD_STATE_LABELS[state]}）`).join('、');
  const parameters = record({ state: choice(states, `折叠状态，支持：${labelled}`) });
  return [...BASIC_TOOLS, functionTool('setFoldState', '设置折叠屏设备的折叠状态', parameters)];
}

/**
 * The action that a valid call asks for. Only the tool's own parameters are taken, in their order:
 * a further argument such as "name" must not turn it into an action that was never validated.
 * @param {ParsedCall} call
 * @param {FunctionTool[]} tools
 */
export function toAction({ name, arguments: args }, tools) {
  const tool = tools.find((each) => each.function.name === name);
  const keys = Object.keys(tool?.function.parameters.properties ?? {});
  return /** @type {Action} */ ({
    name,
    ...Object.fromEntries(keys.map((key) => [key, args[key]])),
  });
}
