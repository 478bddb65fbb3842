// The agent's three tools: one runs a verification, and two return what it left.

import { mkdirSync, writeFileSync } from 'node:fs';
import { isAbsolute, join } from 'node:path';
import { messageOf } from '../../shared/values.mjs';
import { entriesOf, resultStore } from '../history.mjs';
import { imageFormat } from '../image.mjs';
import { closed, field, record } from '../schema.mjs';
import { verifyUI } from '../verify.mjs';

/** @import { Context, McpStdioServer } from './server.mjs' */

const DEFAULT_MAX_LOG_SIZE = 5000;
const UNLIMITED = -1;

export const SERVER_INFO = {
  name: 'ui-verification-mcp',
  version: '1.0.0',
  description:
    'UI交互验证的MCP服务器，用于在NimbraOS设备上启动应用，执行UI操作，验证功能是否可以正确完成。在验证过程中支持获取运行时日志和保存截图，帮助定位问题。',
};

const VERIFY_UI = {
  name: 'verifyUI',
  description: [
    '在提供自然语言描述的功能步骤之后，本工具可以在NimbraOS设备上运行应用，执行UI操作，验证功能是否可以正确完成。',
    '注意：目前仅支持点击、滑动、长按和按键操作；目前基于截图进行判断，无法判断动画等动态内容。',
    '返回的successPart、failPart字段描述了本次验证过程的主要步骤，id字段是本次校验的唯一标识符，可用于后续的日志查询。',
    '使用场景：',
    '1. 开发时验证：通过自然语言描述测试用例，自动执行UI操作，验证应用功能。',
    '2. 获取运行时日志：配合getLog工具使用，在执行UI操作的同时，收集设备日志，帮助定位问题。',
    '3. 保存截图：配合saveScreenshot工具使用，在执行UI操作的同时，保存截图，帮助定位问题。',
  ].join('\n'),
  inputSchema: record(
    {
      bundleName: field('string', '待测试的应用包名'),
      testPlan: field('string', '自然语言描述的测试用例计划，包括每步的步骤以及预期结果'),
      freshStart: field('boolean', '是否在测试前重新启动应用'),
      device: field(
        'string',
        '接受设备名称（支持子串匹配）或序列号（例如 127.0.0.1:5555）；仅连接一台设备时自动选中，多设备环境下必须指定。',
      ),
    },
    ['bundleName', 'testPlan', 'freshStart'],
  ),
  outputSchema: closed(
    record({
      success: field('boolean', '验证是否成功'),
      reason: field('string', '验证失败的原因'),
      successPart: field('string', '验证过程的成功部分总结'),
      failPart: field('string', '验证过程的失败部分总结'),
      id: field('string', '验证的唯一标识符'),
    }),
  ),
};

const GET_LOG = {
  name: 'getLog',
  description: '根据校验ID获取对应的设备运行日志',
  inputSchema: closed(
    record(
      {
        id: field('string', '校验ID'),
        searchKeywords: field('string', '可选的日志搜索关键词'),
        maxLogSize: field('number', '可选的日志总字符数限制：默认为5000字符；传-1代表不限制字符数'),
      },
      ['id'],
    ),
  ),
};

const SAVE_SCREENSHOT = {
  name: 'saveScreenshot',
  description: '根据校验ID保存某次校验的每一步截图，返回截图文件名列表',
  inputSchema: closed(
    record({
      id: field('string', '校验ID'),
      dirname: field('string', '截图保存目录，必须为绝对路径'),
    }),
  ),
  outputSchema: record(
    {
      filenames: {
        type: 'array',
        description: '截图文件名列表',
        items: field('string', '截图文件名'),
      },
      message: field('string', '保存截图的结果'),
    },
    [],
  ),
};

/** @param {McpStdioServer} server */
export function registerTools(server) {
  server.registerTool(VERIFY_UI, verify);
  server.registerTool(GET_LOG, getLog);
  server.registerTool(SAVE_SCREENSHOT, saveScreenshot);
}

/**
 * @param {{testPlan: string, bundleName: string, freshStart: boolean, device?: string}} args
 * @param {Context} context
 */
function verify({ testPlan, bundleName, freshStart, device }, context) {
  return verifyUI(testPlan, bundleName, freshStart, device, context);
}

/** @param {{id: string, searchKeywords?: string, maxLogSize?: number}} args */
export function getLog({ id, searchKeywords, maxLogSize = DEFAULT_MAX_LOG_SIZE }) {
  const history = resultStore.get(id);
  if (!history) return 'No log found for the given ID, please check the ID';

  const captures = entriesOf(history, 'log').map(({ content }) => content);
  const text =
    searchKeywords === undefined
      ? captures.join('') || 'Log is empty'
      : linesWith(captures, searchKeywords) ||
        `The log does not contain the keyword '${searchKeywords}.'`;

  if (maxLogSize === UNLIMITED || text.length < maxLogSize) return text;
  if (maxLogSize < 0) return 'Please enter the correct maxLogSize';
  const tail = text.slice(text.length - Math.floor(maxLogSize));
  // The cut may have fallen inside a surrogate pair.
  const whole = tail.replace(/^\p{Surrogate}/u, '');
  return `(exceeded log size limit, showing last ${maxLogSize} characters)...\n${whole}`;
}

/**
 * @param {string[]} captures
 * @param {string} keyword
 */
function linesWith(captures, keyword) {
  return captures
    .flatMap((capture) => capture.split('\n'))
    .filter((line) => line.includes(keyword))
    .map((line) => `${line}\n`)
    .join('');
}

/** @param {{id: string, dirname: string}} args */
function saveScreenshot({ id, dirname }) {
  try {
    if (!isAbsolute(dirname)) throw new Error('Directory path must be absolute');
    mkdirSync(dirname, { recursive: true });
    const history = resultStore.get(id);
    if (!history) return { message: 'No screenshots found for the given ID, please check the ID' };

    const filenames = entriesOf(history, 'image').map(({ base64 }, index) => {
      const path = join(dirname, `screenshot_${index}.${imageFormat(base64)}`);
      writeFileSync(path, base64, 'base64');
      return path;
    });
    return { filenames, message: 'Screenshots saved successfully' };
  } catch (error) {
    return { message: `Failed to save screenshots: ${messageOf(error)}` };
  }
}
