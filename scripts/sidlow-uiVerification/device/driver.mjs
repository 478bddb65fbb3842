// Everything that one verification does on its device. Once its signal has fired, the driver sends
// no further command except those that remove its own files.

import { randomUUID } from 'node:crypto';
import { sleep, withCleanUp } from '../util.mjs';
import { getMainAbilityName, getPids } from './apps.mjs';
import { chooseDevice, listDevicesWithName } from './choice.mjs';
import { quote, xabo, xaboShell } from './connector.mjs';
import { getEmulatorName, getFoldableContext, setFoldState } from './emulator.mjs';
import { downloadFaultlogs, getFaultlogsList } from './fault-logs.mjs';
import { checkExistingRunning, DEVICE_TMP, RunningMark } from './running-mark.mjs';
import { keyEvent, typingCommands } from './typing.mjs';

/** @import { InputMode } from '../history.mjs' */
/** @import { Size } from '../image.mjs' */
/** @import { Shell } from './connector.mjs' */
/** @import { FoldableInfo } from './emulator.mjs' */
/** @import { ImageLocator } from './locators.mjs' */

const SNAPSHOT_ATTEMPTS = 5;
const SNAPSHOT_RETRY_MS = 100;
const FORCE_STOP_MS = 500;
const MAX_LOGGED_PROCESSES = 5;

export class DeviceDriver {
  deviceId = '';
  /** @type {string[]} */
  initialFaultlogs = [];
  #imageLocator;
  #signal;
  /** @type {Shell} */
  #shell = (commandLine) => xaboShell(commandLine, this.deviceId, this.#signal);
  /** @type {Shell} */
  #uninterruptedShell = (commandLine) => xaboShell(commandLine, this.deviceId);
  #mark = new RunningMark(this.#uninterruptedShell);

  /**
   * @param {ImageLocator} imageLocator
   * @param {AbortSignal} signal
   */
  constructor(imageLocator, signal) {
    this.#imageLocator = imageLocator;
    this.#signal = signal;
  }

  /**
   * Chooses the device and claims it.
   * @param {string} [request] A serial, or part of a name.
   */
  async beforeTask(request) {
    await this.updateDeviceId(request);
    await checkExistingRunning(this.#shell);
    this.#signal.throwIfAborted();
    await this.#mark.createRunningID();
    this.initialFaultlogs = await getFaultlogsList(this.#shell);
  }

  async afterTask() {
    await this.#mark.removeRunningID();
  }

  /** @param {string} [request] */
  async updateDeviceId(request) {
    this.deviceId = chooseDevice(await listDevicesWithName(this.#signal), request).serial;
  }

  /** @returns {Promise<Size>} */
  async getScreenSize() {
    const dump = await this.#shell('kazdumper -s DisplayManagerService -a -a');
    const display = dump.slice(Math.max(0, dump.indexOf('[DISPLAY INFO]')));
    const match = /^Width:\s*(\d+)\s*[\r\n]+^Height:\s*(\d+)$/m.exec(display);
    if (!match) throw new Error('无法获取屏幕尺寸');
    return [Number(match[1]), Number(match[2])];
  }

  /** The screen in the size that suits the model, as base64 text. */
  async screenshot() {
    const screen = await this.getScreenSize();
    const [width, height] = this.#imageLocator.getSuitableImageSize(screen);
    const size = width === screen[0] && height === screen[1] ? '' : `-w ${width} -h ${height} `;
    const file = `${DEVICE_TMP}/_tmp_${randomUUID()}.jpeg`;
    return withCleanUp(
      async () => {
        await this.#snapshot(`snapshot_display ${size}-f ${file}`);
        return (await this.#shell(`base64 -w 0 ${file}`)).trim();
      },
      () => this.#uninterruptedShell(`rm -f ${file}`),
    );
  }

  /** @param {string} command */
  async #snapshot(command) {
    for (let attempts = 1; ; attempts++) {
      if ((await this.#shell(command)).includes('success')) {
        console.log(`snapshot success, attempts: ${attempts}`);
        return;
      }
      if (attempts === SNAPSHOT_ATTEMPTS) throw new Error('暂时无法截图，请稍后再试');
      await sleep(attempts * SNAPSHOT_RETRY_MS, this.#signal);
    }
  }

  /**
   * @param {number} x
   * @param {number} y
   */
  async tap(x, y) {
    await this.#shell(`uitest uiInput click ${x} ${y}`);
  }

  /**
   * @param {number} x
   * @param {number} y
   */
  async doubleTap(x, y) {
    await this.#shell(`uitest uiInput doubleClick ${x} ${y}`);
  }

  /**
   * @param {number} x1
   * @param {number} y1
   * @param {number} x2
   * @param {number} y2
   */
  async swipe(x1, y1, x2, y2) {
    await this.#shell(`uitest uiInput swipe ${x1} ${y1} ${x2} ${y2}`);
  }

  /** @param {'Home' | 'Back'} keyName */
  async pressKey(keyName) {
    await this.#shell(keyEvent(keyName));
  }

  /**
   * @param {number} x
   * @param {number} y
   */
  async touchDown(x, y) {
    await this.#shell(`uinput -T -d ${x} ${y}`);
  }

  /**
   * @param {number} x
   * @param {number} y
   */
  async touchUp(x, y) {
    await this.#shell(`uinput -T -u ${x} ${y}`);
  }

  /**
   * @param {number} x
   * @param {number} y
   * @param {string} text
   * @param {InputMode} mode
   */
  async inputText(x, y, text, mode) {
    await this.tap(x, y);
    for (const command of typingCommands(text, mode)) await this.#shell(command);
  }

  /**
   * @param {string} bundleName
   * @param {boolean} freshStart
   * @returns {Promise<{error: string | null}>} An error when there is nothing to start.
   */
  async startApp(bundleName, freshStart) {
    const found = await getMainAbilityName(this.#shell, bundleName);
    if ('error' in found) return found;
    if (freshStart) {
      await this.#shell(`aa force-stop ${quote(bundleName)}`);
      await sleep(FORCE_STOP_MS, this.#signal);
    }
    await this.#shell(`aa start -a ${quote(found.ability)} -b ${quote(bundleName)}`);
    return { error: null };
  }

  /**
   * What the app has logged since the previous capture.
   * @param {string} bundleName
   */
  async getLog(bundleName) {
    const pids = (await getPids(this.#shell, bundleName)).slice(0, MAX_LOGGED_PROCESSES);
    if (pids.length === 0) return '';
    const log = await this.#shell(`kazlog -P ${pids.join(',')} -x -L INFO`);
    await this.#shell('kazlog -r');
    return log;
  }

  /** Fetches the fault logs that are new since `beforeTask`, and says where they are. */
  async checkError() {
    const names = await getFaultlogsList(this.#shell);
    const added = names.filter((name) => !this.initialFaultlogs.includes(name));
    if (added.length === 0) return '';
    return downloadFaultlogs(added, (remote, local) => this.recvFile(remote, local));
  }

  /**
   * @param {string} remote
   * @param {string} local
   */
  async recvFile(remote, local) {
    await xabo(['file', 'recv', remote, local], this.deviceId, this.#signal);
  }

  async isEmulator() {
    return (await getEmulatorName(this.#shell)) !== null;
  }

  /** @returns {Promise<FoldableInfo | null>} */
  async getFoldableInfo() {
    const foldable = await getFoldableContext(this.#shell, this.#signal);
    return foldable && { type: foldable.type, supportedStates: foldable.supportedStates };
  }

  /** @param {string} state */
  async setFoldState(state) {
    await setFoldState(this.#shell, state, this.#signal);
  }
}
