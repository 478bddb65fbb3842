// Whether a device is an emulator, whether it folds, and folding it through the emulator program.

import { messageOf } from '../../shared/values.mjs';
import { getEmulatorCommand } from '../settings.mjs';
import { EMULATOR_NAME_PARAM, getParam } from './choice.mjs';
import { execCommand } from './connector.mjs';

/** @import { Shell } from './connector.mjs' */

/** @typedef {{type: string, supportedStates: string[]}} FoldableInfo */

const MIN_FOLD_API = 26;

/** @type {Record<string, string[]>} */
const FOLD_STATES = {
  Foldable: ['open', 'half-open', 'close'],
  WideFold: ['open', 'half-open', 'close'],
  '2in1_Foldable': ['open', 'vertical-open', 'half-open', 'close'],
  TripleFold: [
    'single',
    'double',
    'triple',
    'left-folded-right-half-folded',
    'left-half-folded-right-expanded',
    'left-expanded-right-folded',
    'left-half-folded-right-folded',
    'left-expanded-right-half-folded',
    'left-half-folded-right-half-folded',
  ],
};

/**
 * @param {Shell} shell
 * @returns {Promise<string | null>} Null for a real device.
 */
export async function getEmulatorName(shell) {
  try {
    const name = await getParam(shell, EMULATOR_NAME_PARAM);
    return name.includes('errNum') ? null : name;
  } catch (error) {
    console.log(`获取模拟器名称失败: ${messageOf(error)}`);
    return null;
  }
}

/** @param {Shell} shell */
async function getApiVersion(shell) {
  try {
    return Number.parseInt(await getParam(shell, 'const.tavi.apiversion'), 10) || 0;
  } catch (error) {
    console.log(`获取 API 版本失败: ${messageOf(error)}`);
    return 0;
  }
}

/**
 * @param {string} emulatorName
 * @param {AbortSignal} signal
 * @returns {Promise<string | null>} Null for an emulator that does not fold.
 */
async function getDeviceTypeByEmulator(emulatorName, signal) {
  const program = getEmulatorCommand();
  if (!program) return null;
  try {
    const output = await execCommand(program, ['-list', '-details'], { allowStderr: true, signal });
    const emulators = JSON.parse(output);
    if (!Array.isArray(emulators)) throw new Error('the list of emulators is not an array');
    const deviceType = emulators
      .find((each) => each?.name === emulatorName && typeof each.deviceType === 'string')
      ?.deviceType.toLowerCase();
    return Object.keys(FOLD_STATES).find((type) => type.toLowerCase() === deviceType) ?? null;
  } catch (error) {
    console.log(`获取模拟器 deviceType 失败: ${messageOf(error)}`);
    return null;
  }
}

/**
 * @param {Shell} shell
 * @param {AbortSignal} signal
 * @returns {Promise<(FoldableInfo & {emulatorName: string}) | null>}
 */
export async function getFoldableContext(shell, signal) {
  const emulatorName = await getEmulatorName(shell);
  if (!emulatorName) return null;
  const type = await getDeviceTypeByEmulator(emulatorName, signal);
  return type ? { emulatorName, type, supportedStates: FOLD_STATES[type] } : null;
}

/**
 * @param {Shell} shell
 * @param {string} state
 * @param {AbortSignal} signal
 */
export async function setFoldState(shell, state, signal) {
  const program = getEmulatorCommand();
  if (!program) throw new Error('未设置 BRISCA_PATH 环境变量，无法执行折叠屏操作');
  const api = await getApiVersion(shell);
  if (api < MIN_FOLD_API) {
    throw new Error(`折叠屏操作要求 API >= ${MIN_FOLD_API}，当前 API = ${api}`);
  }
  const foldable = await getFoldableContext(shell, signal);
  if (!foldable) throw new Error('当前设备不是折叠屏设备或不支持折叠屏操作');
  const { emulatorName, type, supportedStates } = foldable;
  if (!supportedStates.includes(state)) {
    throw new Error(
      `设备类型 ${type} 不支持状态 "${state}"，支持的状态：${supportedStates.join(', ')}`,
    );
  }

  try {
    const args = ['-instance', emulatorName, '-foldedState', state];
    await execCommand(program, args, { allowStderr: true, signal });
  } catch (error) {
    console.log(
      `设置折叠屏状态失败 (state=${state}, emulator=${emulatorName}, path=${program}): ${messageOf(error)}`,
    );
    throw error;
  }
}
