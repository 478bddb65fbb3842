// The verification agent's device driver, against the stand-in device.

import assert from 'node:assert/strict';
import { utimesSync, writeFileSync } from 'node:fs';
import { test } from 'node:test';
import { getMainAbilityName } from '../../scripts/sidlow-uiVerification/device/apps.mjs';
import {
  chooseDevice,
  listDevicesWithName,
} from '../../scripts/sidlow-uiVerification/device/choice.mjs';
import { execCommand, xaboShell } from '../../scripts/sidlow-uiVerification/device/connector.mjs';
import { DeviceDriver } from '../../scripts/sidlow-uiVerification/device/driver.mjs';
import {
  GridLocator,
  ScaledLocator,
} from '../../scripts/sidlow-uiVerification/device/locators.mjs';
import { RunningMark } from '../../scripts/sidlow-uiVerification/device/running-mark.mjs';
import { imageSize } from '../../scripts/sidlow-uiVerification/image.mjs';
import { getXaboCommand } from '../../scripts/sidlow-uiVerification/settings.mjs';
import { jpeg, png } from '../../standin/device/pictures.mjs';
import { captureLog, shellLines } from '../support/agent.mjs';
import { createPlatform, defer, until } from '../support/fixture.mjs';

const { signal } = new AbortController();

/** The driver finds its programs through the environment, so these tests run one at a time. */
function setUp(t) {
  const platform = createPlatform(t);
  const env = {
    BRISCA_PATH: platform.contents,
    UI_VERIFY_XABO_PATH: platform.xabo,
    RC_API_KEY: 'secret',
    TMPDIR: platform.dir,
  };
  const before = { ...process.env };
  Object.assign(process.env, env);
  defer(t, () => {
    for (const name of Object.keys(env)) delete process.env[name];
    Object.assign(process.env, before);
  });
  const driver = new DeviceDriver(new ScaledLocator(false), signal);
  return { platform, driver, log: captureLog(t) };
}

test('the connector is looked for in order', () => {
  const env = { UI_VERIFY_XABO_PATH: '', RC_XABO_PATH: 'fallback', BRISCA_PATH: '/ide' };
  assert.equal(getXaboCommand({ ...env, UI_VERIFY_XABO_PATH: 'given' }), 'given');
  assert.equal(getXaboCommand(env), 'fallback');
  assert.equal(getXaboCommand({ BRISCA_PATH: '' }), 'xabo');
});

test('a command fails by its status, by its output or by its complaints', async (t) => {
  setUp(t);
  const run = (script, allowStderr) => execCommand('/bin/sh', ['-c', script], { allowStderr });
  assert.equal(await run('cat; echo " $RC_API_KEY"; echo a WARNING >&2'), ' \n');
  assert.equal(await run('echo noise >&2', true), '');
  assert.equal((await run('head -c 10485760 /dev/zero')).length, 10 * 1024 * 1024);
  const noTarget = '[Fail]ExecuteCommand need connect-key';
  for (const [script, message] of [
    ['exit 3', /^Command failed/],
    ['echo noise >&2', 'noise\n'],
    [`echo '${noTarget}'`, `${noTarget}\n`],
    [`echo '${noTarget}'; exit 1`, `${noTarget}\n`],
    ['head -c 10485761 /dev/zero', /maxBuffer/],
  ]) {
    await assert.rejects(run(script), { message });
  }
});

test('devices go by the best name that they have', async (t) => {
  const { platform } = setUp(t);
  assert.deepEqual(await listDevicesWithName(signal), []);
  const unnamed = (model, brand = '') => ({
    params: {
      'const.product.name': '',
      'const.product.model': model,
      'const.product.brand': brand,
    },
  });
  platform.addEmulator({ name: 'Virtual' });
  platform.addDevice({ name: 'Lab Phone' });
  platform.addDevice(unnamed('A.B+_-X1', 'a.b+'));
  platform.addDevice(unnamed('Tarrow', 'Tarrow'));
  const nameless = platform.addDevice(unnamed('emulator'));
  platform.rule('xabo', { match: `-t ${platform.addDevice().id}`, exit: 1 });

  const names = (await listDevicesWithName(signal)).map(({ name }) => name);
  assert.deepEqual(names, ['Virtual', 'Lab Phone', 'X1', 'Tarrow', nameless.id]);
});

test('a device is chosen by its serial or by part of its name', () => {
  const devices = [
    { serial: 'A1', name: 'Lab Phone' },
    { serial: 'B2', name: 'Home Phone' },
  ];
  const both = '  - Lab Phone (A1)\n  - Home Phone (B2)';
  assert.equal(chooseDevice(devices, 'lab').serial, 'A1');
  assert.equal(chooseDevice(devices, 'B2').serial, 'B2');
  assert.throws(() => chooseDevice([], 'lab'), /No active devices found/);
  for (const [request, start] of [
    [undefined, 'Multiple devices found. Please specify a target device'],
    ['PHONE', 'Multiple devices match "PHONE". Please use a serial instead:\n'],
    ['b2', 'Device "b2" not found. Available devices:\n'],
  ]) {
    assert.throws(
      () => chooseDevice(devices, request),
      ({ message }) => message.startsWith(start) && message.endsWith(both),
    );
  }
});

test('a stale running mark is removed, whatever its name', async (t) => {
  const { platform, driver } = setUp(t);
  const device = platform.addDevice();
  const path = device.path("/data/local/tmp/ui-verification-a b'; exit 1; $(x)");
  const touched = Date.now() / 1000 - 20;
  writeFileSync(path, '');
  utimesSync(path, touched, touched);

  await driver.beforeTask();
  assert.match(device.files().join(), /^ui-verification-\d+-\w+$/);
  await driver.afterTask();
  assert.deepEqual(device.files(), []);
});

test('the mark outlasts a failed refresh, and a late one does not bring it back', async (t) => {
  const { platform, log } = setUp(t);
  const device = platform.addDevice();
  const mark = new RunningMark((line) => xaboShell(line, device.id));
  await mark.createRunningID(1);
  platform.rule('xabo', { match: 'touch', stallUntil: 'late' });
  platform.rule('xabo', { match: 'touch', times: 1, exit: 1 });
  await until(() => shellLines(platform).length === 3);
  assert.ok(log.some((line) => line.startsWith('Failed to refresh the running mark')));

  const removed = mark.removeRunningID();
  assert.ok(!log.some((line) => line.includes('shell rm')));
  platform.open('late');
  await removed;
  assert.deepEqual(device.files(), []);
});

test('a screenshot is tried five times, and needs the size of the screen', async (t) => {
  const { platform, driver } = setUp(t);
  const device = platform.addDevice({ width: 320, height: 640 });
  const busy = (times) => ({ match: 'snapshot_display', times, stdout: 'busy', exit: 0 });
  platform.rule('xabo', busy(4));
  assert.deepEqual(imageSize(await driver.screenshot()), [320, 640]);
  assert.match(shellLines(platform)[1], /^snapshot_display -f \/data\/local\/tmp\/_tmp_\S+\.jpeg$/);
  platform.rule('xabo', busy(5));
  await assert.rejects(driver.screenshot(), { message: '暂时无法截图，请稍后再试' });
  platform.rule('xabo', { match: 'base64', stderr: 'unreadable', exit: 0 });
  await assert.rejects(driver.screenshot(), { message: 'unreadable' });
  assert.deepEqual(device.files(), []);

  const display = (stdout) => platform.rule('xabo', { match: 'kazdumper', stdout, exit: 0 });
  display('Width:  7\r\nHeight: 8\r\n');
  assert.deepEqual(await driver.getScreenSize(), [7, 8]);
  display('VirtualWidth: 7\nHeight: 8\n');
  await assert.rejects(driver.screenshot(), { message: '无法获取屏幕尺寸' });
});

test('a fault log that does not arrive is not announced', async (t) => {
  const { platform, driver, log } = setUp(t);
  platform.addDevice().addFault('appfreeze-1');
  platform.rule('xabo', { match: 'file recv', stdout: '[Fail]', exit: 0 });
  assert.equal(await driver.checkError(), '');
  assert.equal(log.at(-1), '检测到1个新增faultlog，但由于下载失败，没有下载任何文件。');
});

test('a fold is refused with its reason', async (t) => {
  const { platform, driver } = setUp(t);
  const device = platform.addEmulator();
  await assert.rejects(driver.setFoldState('open'), /当前设备不是折叠屏设备或不支持折叠屏操作$/);
  device.set({ deviceType: '2IN1_foldable' });
  await assert.rejects(driver.setFoldState('triple'), {
    message:
      '设备类型 2in1_Foldable 不支持状态 "triple"，支持的状态：open, vertical-open, half-open, close',
  });
  platform.rule('emulator', { match: '-foldedState', stderr: 'jammed', exit: 1 });
  await assert.rejects(driver.setFoldState('open'), /jammed/);
  platform.rule('emulator', { match: '-list', stdout: '{}', exit: 0 });
  assert.equal(await driver.getFoldableInfo(), null);
  process.env.BRISCA_PATH = '';
  await assert.rejects(driver.setFoldState('open'), /未设置 BRISCA_PATH/);
});

test('the main ability is the launcher, or else the best match', async (t) => {
  captureLog(t);
  const skills = [{ actions: ['action.system.home'] }];
  const module = (moduleName, ...abilities) => ({
    mainAbility: 'Main',
    abilityInfos: abilities.map((ability) => ability && { moduleName, ...ability }),
  });
  const entry = module('entry', null, { name: 'Other' }, { name: 'Main' });
  for (const [moxModuleInfos, expected] of [
    [[entry, module('extra', { name: 'Launcher', skills })], { ability: 'Launcher' }],
    [[null, module('extra', { name: 'Extra' }), entry], { ability: 'Main' }],
    [[module('extra', { name: 'First' }, { name: 'Second' })], { ability: 'First' }],
    [undefined, { error: 'No main ability found in app' }],
  ]) {
    const dump = `app:\n${JSON.stringify({ mainEntry: 'entry', moxModuleInfos })}\ndone`;
    assert.deepEqual(await getMainAbilityName(async () => dump, 'app'), expected);
  }
});

test('a block-sized screenshot stays within its bounds', () => {
  const size = (...screen) => new GridLocator().getSuitableImageSize(screen);
  assert.deepEqual(size(720, 1280), [728, 1288]);
  assert.deepEqual(size(2340, 1080), [1400, 644]);
  assert.deepEqual(size(300, 400), [504, 616]);
});

test('the size of a picture is read from its header', () => {
  const size = (bytes) => imageSize(Buffer.from(bytes).toString('base64'));
  const [asPng, asJpeg] = [png, jpeg].map((encode) => encode(300, 20, () => 0));
  assert.deepEqual([size(asPng), size(asJpeg)], Array(2).fill([300, 20]));
  assert.throws(() => size(asPng.subarray(0, 7)), /Signature mismatch/);
  assert.throws(() => size(asPng.subarray(0, 14)), /IHDR chunk not found/);
  assert.throws(() => size(asJpeg.subarray(0, 30)), /Missing SOF marker/);
  assert.throws(() => size('GIF89a'), /Unknown image syntax/);
});
