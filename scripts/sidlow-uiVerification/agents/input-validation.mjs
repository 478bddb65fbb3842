// The role that reviews a test plan before anything is done on the device.

import { functionTool, systemMessage, userMessage } from '../model/messages.mjs';
import { choice, field, record } from '../schema.mjs';
import { runSingleToolStep } from './step.mjs';

/** @import { DeviceDriver } from '../device/driver.mjs' */
/** @import { Context } from '../mcp/server.mjs' */

/**
 * @typedef {{type: 'InputValidation', status: 'valid' | 'inValid', reason: string}} Validation
 * @typedef {'TripleFold' | 'Foldable' | 'Any'} DeviceType
 * @typedef {{reason: string, isValid: boolean, expectedDeviceType: DeviceType,
 *   deviceTypeReason: string}} Review
 */

const PROMPT = `你是一名专业的测试计划评审员，负责在执行之前审查 Nimbra 应用的 UI 测试计划。

一、判断计划是否有效。有效的计划须同时具备：
1. 明确的测试对象：能看出要测试哪个页面或功能；
2. 可执行的操作：各步骤能通过点击、滑动、输入、按键等界面操作完成；
3. 明确的预期结果：能据此判断测试是否通过。
没有给出计划，或内容与应用测试无关时，判为无效。判为无效时须说明原因，并给出修改建议。

二、判断计划需要的设备类型：
- TripleFold：仅当计划中含有必须借助三折叠形态才能完成的操作；
- Foldable：仅当计划中含有切换折叠状态的操作（展开、闭合、悬停、半展开、双屏），且不是三折叠特有的操作；
- Any：计划只是提到某种设备类型而没有上述操作，或对设备没有特殊要求。

请调用 get_input_validation_result 工具给出结论。`;

const TOOL = functionTool(
  'get_input_validation_result',
  '返回测试计划的评审结论',
  record({
    reason: field('string', '计划有效或无效的原因；无效时附上修改建议'),
    isValid: field('boolean', '计划是否有效'),
    expectedDeviceType: choice(['TripleFold', 'Foldable', 'Any'], '执行计划所需的设备类型'),
    deviceTypeReason: field('string', '需要该设备类型的原因'),
  }),
);

const NO_CALL = '未正确调用工具进行输入校验，请重试';

/**
 * @param {Validation['status']} status
 * @param {string} reason
 * @returns {Validation}
 */
const validation = (status, reason) => ({ type: 'InputValidation', status, reason });

export class InputValidationAgent {
  #context;
  #device;

  /**
   * @param {Context} context
   * @param {DeviceDriver} device
   */
  constructor(context, device) {
    this.#context = context;
    this.#device = device;
  }

  /** @param {string} plan */
  async validate(plan) {
    const messages = [systemMessage(PROMPT), userMessage(`用户计划：${plan}`)];
    const { parsedToolCall } = await runSingleToolStep(TOOL, messages, this.#context, NO_CALL);
    if (!parsedToolCall) return validation('inValid', NO_CALL);

    const review = /** @type {Review} */ (parsedToolCall.arguments);
    if (!review.isValid) return validation('inValid', review.reason);
    const mismatch = await this.#deviceMismatch(review.expectedDeviceType);
    if (mismatch) return validation('inValid', mismatch + review.deviceTypeReason);
    return validation('valid', review.reason);
  }

  /**
   * Says why the device does not fit, if it does not.
   * @param {DeviceType} expected
   */
  async #deviceMismatch(expected) {
    if (expected === 'Any') return undefined;
    const foldable = await this.#device.getFoldableInfo();
    if (foldable && (expected === 'Foldable' || foldable.type === expected)) return undefined;
    if (!(await this.#device.isEmulator())) return '当前设备不是模拟器，无法执行折叠屏的操作。';
    return `设备类型不匹配：测试计划要求 ${expected} 设备，但当前设备为 ${foldable?.type ?? '单屏设备'}。`;
  }
}
