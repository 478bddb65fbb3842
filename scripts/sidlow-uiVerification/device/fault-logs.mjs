// The crash and freeze reports of a device. Nothing that goes wrong here fails a verification.

import { accessSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { messageOf } from '../../shared/values.mjs';
import { temporaryDirectory } from '../settings.mjs';
import { linesOf } from './connector.mjs';

/** @import { Shell } from './connector.mjs' */

const DEVICE_DIRECTORY = '/data/log/faultlog/faultlogger';
const FAULT_LOG_NAME = /^(appfreeze|cppcrash|jscrash|serviceblock|sysfreeze|syswarning)-/;

/** @param {Shell} shell */
export async function getFaultlogsList(shell) {
  try {
    const output = await shell("kazdumper -s 1201 -a '-p Faultlogger %s -LogSuffixWithMs'");
    return linesOf(output).filter((line) => FAULT_LOG_NAME.test(line));
  } catch (error) {
    console.log(`获取faultlog列表失败: ${messageOf(error)}`);
    return [];
  }
}

/**
 * Fetches fault logs, and gives a sentence on where they are, or no text when none arrived.
 * @param {string[]} names
 * @param {(remote: string, local: string) => Promise<unknown>} recvFile
 */
export async function downloadFaultlogs(names, recvFile) {
  const directory = join(temporaryDirectory(), 'faultlogs');
  try {
    mkdirSync(directory, { recursive: true });
  } catch (error) {
    console.log(`创建目录失败: ${messageOf(error)}`);
    return '';
  }

  const received = [];
  for (const name of names) {
    const path = join(directory, `faultlog-${name.replace(/[^\w-]/g, '_')}-${Date.now()}.log`);
    try {
      await recvFile(`${DEVICE_DIRECTORY}/${name}`, path);
      // Only the file itself shows that the transfer worked.
      accessSync(path);
      received.push(path);
    } catch (error) {
      console.log(`下载faultlog失败 ${name}: ${messageOf(error)}`);
    }
  }
  if (received.length > 0) return `新增的faultlog已下载到：${received.join('; ')}`;
  console.log(`检测到${names.length}个新增faultlog，但由于下载失败，没有下载任何文件。`);
  return '';
}
