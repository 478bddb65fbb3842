import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, renameSync, rmSync } from 'node:fs';
import { basename, dirname, join } from 'node:path';
import { describe, test } from 'node:test';
import { writeFile } from '../../standin/platform.mjs';
import { deviceCommands } from '../support/devices.mjs';
import { until } from '../support/fixture.mjs';
import { startHost } from '../support/host.mjs';
import { exists } from '../support/processes.mjs';

const CLICK = { actionType: 'click', x: 540, y: 1170 };
const failure = (error) => JSON.stringify({ success: false, error });

async function startWithDevice(t, values) {
  const { host, platform } = await startHost(t, values);
  const act = (request) => host.call('perform_ui_action', request);
  const shoot = async (request) =>
    JSON.parse((await act({ actionType: 'screenshot', ...request })).text);
  return { host, platform, act, shoot, device: platform.addDevice({ app: 'running' }) };
}

describe('perform_ui_action', { concurrency: true }, () => {
  test('sends each input to the device, with its values as whole words', async (t) => {
    const { platform, act, device } = await startWithDevice(t);
    const text = `it's "a" $(touch /data/local/tmp/a); \`touch /data/local/tmp/b\`\n 你好\\`;
    const fling = { actionType: 'directionalFling' };
    for (const [request, words] of [
      [{ actionType: 'CLICK', x: -1, y: 20 }, ['click', '-1', '20']],
      [fling, ['dircFling', '0']],
      [{ ...fling, direction: 3, velocity: 9 }, ['dircFling', '3', '9']],
      [{ ...fling, velocity: 900, stepLength: 50 }, ['dircFling', '0', '900', '50']],
      [{ ...fling, stepLength: 50 }, ['dircFling', '0', '600', '50']],
      [{ actionType: 'inputText', x: 1, y: 2, text }, ['inputText', '1', '2', text]],
      [{ actionType: 'inputText', x: 1, y: 2, text: '' }, ['inputText', '1', '2', '']],
      [
        { actionType: 'keyEvent', key1: ' Back ', key2: '  ', key3: 'a;b ' },
        ['keyEvent', 'Back', 'a;b'],
      ],
    ]) {
      const command = `uitest uiInput ${words.join(' ')}`;
      const action = words[0] === 'keyEvent' ? undefined : words[0];
      assert.deepEqual(await act(request), {
        text: JSON.stringify({ success: true, command, output: 'No Error\n', action }),
      });
      assert.deepEqual(device.state().inputs.at(-1), words);
    }
    assert.deepEqual(device.files(), []);
    const { args, cwd } = platform.calls('xabo').at(-1);
    assert.equal(args.join('|'), `-t|${device.id}|shell|uitest|uiInput|keyEvent|'Back'|'a;b'`);
    assert.equal(cwd, platform.project);
  });

  test('refuses an incomplete request without running it', async (t) => {
    const { platform, act } = await startWithDevice(t);
    for (const [request, error] of [
      [{ actionType: 'click', x: 1 }, 'click 操作需要 x 和 y 参数'],
      [{ actionType: 'inputText', x: 1, y: 2 }, 'inputText 操作需要 x、y 和 text 参数'],
      [{ actionType: 'keyEvent', key2: 'Back' }, 'keyEvent 操作需要 key1 参数'],
      [
        { actionType: ' Click' },
        '不支持的 actionType:  Click，仅支持 click、directionalFling、inputText、keyEvent 或 screenshot',
      ],
    ]) {
      assert.deepEqual(await act(request), { text: failure(error) });
    }
    assert.deepEqual(deviceCommands(platform), []);
  });

  test('judges a command by its exit status, however much it prints', async (t) => {
    const { platform, act } = await startWithDevice(t);
    const next = (rule) => platform.rule('xabo', { match: 'uitest', times: 1, exit: 0, ...rule });
    const fails = async (error) =>
      assert.deepEqual(await act(CLICK), { text: failure(error), isError: true });

    next({ stdout: 'error: a\r\n', stderr: 'warning\n', repeat: 400_000 });
    assert.ok(JSON.parse((await act(CLICK)).text).output === 'error: a\n'.repeat(400_000));
    next({ stdout: 'a\nb', stderr: 'c', exit: 2 });
    await fails('XABO command failed: stdout: a\nb\n, stderr: c\n');
    next({ stderr: '\xff', encoding: 'latin1' });
    await fails('Read stderr error: the text is not valid UTF-8');
    rmSync(platform.project, { recursive: true });
    await fails(
      `Failed to find nimbra project: -32603: The path does not exist: ${platform.project}`,
    );
  });

  test('chooses among all devices, and starts the only one if it is stopped', async (t) => {
    const { host, platform } = await startHost(t);
    const act = (kest) => host.call('perform_ui_action', { ...CLICK, kest });
    await act();
    assert.equal(deviceCommands(platform)[0][0], 'shell');

    const emulator = platform.addEmulator({ connected: false, app: 'running' });
    await act();
    const { running, emulatorPid } = emulator.state();
    assert.equal(running[0].count, 1);
    emulator.set({ connected: false });
    await until(() => !exists(emulatorPid));

    const phone = platform.addDevice({ app: 'running' });
    const phoneLine = '  - Tarrow Phone (📱 已连接真机)\n';
    assert.deepEqual(await act(), {
      text: `检测到多个可用设备，请使用 \`kest\` 参数指定目标设备：\n${phoneLine}  - Virtual Phone (💤 未运行模拟器)\n`,
      isError: true,
    });
    await Promise.all([act(phone.id), act('Tarrow Phone')]);
    assert.equal(phone.state().running[0].count, 2);

    rmSync(join(platform.contents, 'tools/emulator/Emulator'));
    assert.deepEqual(await act(''), {
      text: `未找到名称为 '' 的设备。\n\n当前可用设备列表：\n${phoneLine}`,
      isError: true,
    });
  });

  test('finds a connector below "toolchains", where the device list does not look', async (t) => {
    const { host, platform } = await startHost(t, { env: { PATH: `bin:${process.env.PATH}` } });
    const device = platform.addDevice();
    writeFile(join(platform.dir, 'bin/xabo'), '#!/bin/sh\n', 0o755);
    const below = join(dirname(platform.xabo), '20');
    mkdirSync(below);
    renameSync(platform.xabo, join(below, 'xabo'));
    await host.call('perform_ui_action', CLICK);
    assert.equal(platform.calls('xabo').length, 1);
    assert.equal(device.state().inputs.length, 1);
  });

  test('copies a screenshot to the default place or to the one given', async (t) => {
    // Relative to the host's directory, which is not the connector's.
    const { host, platform, act, shoot, device } = await startWithDevice(t);
    await host.init({ project: 'project' });
    const { text } = await act({ actionType: 'screenshot', localPath: ' ' });
    const { devicePath } = JSON.parse(text);
    assert.match(devicePath, /^\/data\/local\/tmp\/\d{13}\.png$/);
    const localPath = join(platform.project, 'screenshot', basename(devicePath));
    const expected = {
      command: `uitest screenCap -p ${devicePath}`,
      devicePath,
      localPath,
      message: 'Screenshot saved to device and transferred to default local path (./screenshot/)',
      output: `ScreenCap saved to ${devicePath}\n`,
      success: true,
      transferOutput: 'FileTransfer finish\n',
    };
    assert.equal(text, JSON.stringify(expected, null, 2));
    assert.deepEqual(readFileSync(localPath), readFileSync(device.path(devicePath)));

    // The second copy writes the very same bytes over the first.
    const savePath = "/data/local/tmp/it's $HOME.png";
    const file = join(platform.project, 'new/dir/a.png');
    for (const given of [' new/dir/a.png ', file]) {
      const answer = await shoot({ savePath, displayId: 2, localPath: given });
      assert.deepEqual(
        [answer.localPath, answer.message, answer.transferError],
        [file, 'Screenshot saved to device and transferred to local computer', undefined],
      );
    }
    assert.deepEqual(device.state().commands.at(-1).slice(2), ['-p', savePath, '-d', '2']);
  });

  test('does not pass an older picture off as the new one', async (t) => {
    const { platform, act, shoot } = await startWithDevice(t);
    const older = join(platform.project, 'older.png');
    writeFile(older, 'an older screen');
    platform.rule('xabo', { match: 'file recv', stdout: '[Fail]', stderr: 'unplugged', exit: 0 });
    for (const localPath of ['older.png', 'none.png']) {
      const { success, message, transferError, transferOutput } = await shoot({ localPath });
      assert.deepEqual(
        [success, message, transferError, transferOutput],
        [
          true,
          'Screenshot saved to device, but failed to transfer to local computer',
          'File transfer completed but file not found at local path',
          '[Fail]\n\nunplugged\n',
        ],
      );
    }
    assert.equal(readFileSync(older, 'utf8'), 'an older screen');
    assert.deepEqual(await act({ actionType: 'screenshot', localPath: 'older.png/in/a.png' }), {
      text: failure('Failed to create directory: Not a directory'),
    });
  });
});
