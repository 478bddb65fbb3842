import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readdirSync, rmSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { writeFile } from '../../standin/platform.mjs';
import { deviceCommands } from '../support/devices.mjs';
import { createPlatform, until } from '../support/fixture.mjs';
import { Host, mcpError, startHost } from '../support/host.mjs';

const MANIFEST = 'entry/src/main/module.json5';
const HOME_SKILLS = [{ actions: ['action.system.home'] }];
const onLinux = process.platform === 'linux';

/** Writes texts as they are and other values as JSON; null removes the file. */
function change(project, files) {
  for (const [path, value] of Object.entries(files)) {
    if (value === null) rmSync(join(project, path));
    else writeFile(join(project, path), typeof value === 'string' ? value : JSON.stringify(value));
  }
}

/** A host whose project has been built, after these changes to it. */
async function startBuilt(t, files = {}) {
  const { host, platform } = await startHost(t);
  change(platform.project, files);
  assert.equal((await host.call('build_project')).isError, undefined);
  return { host, platform };
}

const packageOf = (project, module, kind, target = 'default') =>
  join(project, module, 'build/default/outputs', target, `${module}-${target}-signed.${kind}`);

describe('start_app', { concurrency: true }, () => {
  test('installs the shared package, then the module, and starts the ability', async (t) => {
    const { host, platform } = await startBuilt(t, {
      'AppScope/app.json5':
        '{"app": { // "bundleName": "com.example.old",\n"bundleName": "com.example.tally"}}',
    });
    const { id } = platform.addDevice();
    assert.deepEqual(await host.call('start_app', { kest: id }), {
      text:
        'Application installed and started successfully on real device\n\nInstall Output:\n' +
        'install of module common finished\n\ninstall of module entry finished\n\n\n' +
        'Start Output:\nstart ability successfully.\n',
    });
    const shared = packageOf(platform.project, 'common', 'slx');
    assert.deepEqual(deviceCommands(platform), [
      ['-t', id, 'install', '-r', shared],
      ['-t', id, 'install', '-r', packageOf(platform.project, 'entry', 'mox')],
      ['-t', id, 'shell', 'aa', 'start', '-a', 'EntryAbility', '-b', 'com.example.tally'],
    ]);
    assert.ok(host.log().includes(`正在安装依赖包 (1): ${shared}`));
  });

  test('falls back on the first module, target and ability, whose names cannot run', async (t) => {
    const ability = "It's; touch /data/local/tmp/a";
    const bundleName = 'x.$(touch /data/local/tmp/b)';
    const { host, platform } = await startBuilt(t, {
      'AppScope/app.json5': { app: { bundleName } },
      'entry/build-profile.json5': { targets: [{ name: 'tablet' }] },
      [MANIFEST]: {
        module: { type: 'entry', abilities: [{ name: ability, skills: HOME_SKILLS }] },
      },
    });
    change(platform.project, {
      'build-profile.json5': { modules: [{ name: 'phone', srcPath: './entry' }] },
      'entry/build/default/intermediates/mox_metadata/tablet/output_metadata.json': {
        moxName: 'entry-tablet-signed.mox',
      },
    });
    const device = platform.addEmulator();
    device.record({ type: 'install', package: { bundleName, module: 'common', abilities: [] } });

    const { text } = await host.call('start_app', { kest: 'Virtual Phone', ability: '' });
    assert.match(text, /^Application installed and started successfully on emulator\n/);
    const [install] = deviceCommands(platform);
    assert.equal(install.at(-1), packageOf(platform.project, 'entry', 'mox', 'tablet'));
    assert.deepEqual(device.state().commands.at(-1), [
      'aa',
      'start',
      '-a',
      ability,
      '-b',
      bundleName,
    ]);
    assert.deepEqual(device.files(), []);
  });

  test('checks the request against the project before it looks for a device', async (t) => {
    const { host, platform } = await startHost(t);
    const refused = async (request, text) =>
      assert.deepEqual(await host.call('start_app', request), { text, isError: true });
    change(platform.project, {
      [MANIFEST]: {
        module: {
          mainElement: 'Main',
          abilities: [
            { name: 'Home', skills: [{}, ...HOME_SKILLS] },
            { name: 'Second', skills: [{ actions: ['other', 'action.system.home'] }] },
            { name: 'Main', skills: [{}] },
            { name: 'Main', skills: [] },
            { skills: HOME_SKILLS },
          ],
          extensionAbilities: [{ name: 'Widget' }, { name: 7 }],
        },
      },
    });
    await refused(
      { module: '' },
      "无效的模块名称: ''。\n当前项目可用模块：\n  - entry\n  - common",
    );
    await refused(
      { target: 'tv' },
      "模块 'entry' 中无效的构建目标: 'tv'。\n可用构建目标：\n  - default\n  - tablet",
    );
    await refused({ module: 'common' }, "模块 'common' 中未发现任何有效 Ability");
    await refused(
      { ability: 'Second' },
      "无效的 Ability, 请检查传入的 Ability 名称: Second, 模块 'entry' 中可用Ability列表: [Widget, Home, Main]",
    );

    // Each change breaks an earlier step than the one before it.
    const noAbilities = "获取模块 'entry' 的 Ability 列表失败: ";
    for (const [files, message] of [
      [
        { 'AppScope/app.json5': '{ /* "bundleName": "a.b" */ }' },
        '错误：无法从 app.json5 中读取 bundleName，请检查项目路径和 AppScope/app.json5 文件: bundleName not found',
      ],
      [{ [MANIFEST]: [] }, `${noAbilities}未找到 module 信息`],
      [{ [MANIFEST]: null }, `${noAbilities}未找到模块 ./entry 的 module.json5`],
      [{ 'entry/build-profile.json5': {} }, "模块 'entry' 中未发现任何构建目标"],
      [
        { 'entry/build-profile.json5': null },
        "获取模块 'entry' 的构建目标失败: 未找到模块 ./entry 的 build-profile.json5",
      ],
      [{ 'build-profile.json5': { modules: [] } }, '项目中未发现任何模块'],
    ]) {
      change(platform.project, files);
      await assert.rejects(host.call('start_app'), mcpError(message));
    }
    assert.deepEqual(platform.calls('xabo'), []);
  });

  test('lists the devices when none is named, or an unknown one', async (t) => {
    const { host, platform } = await startHost(t);
    await assert.rejects(host.call('start_app'), /当前没有可用设备。请确保：/);
    const phone = platform.addDevice({ params: { 'const.product.name': 'name = Twin' } });
    assert.match((await host.call('start_app', { kest: '' })).text, /\n- kest="设备名称"$/);

    platform.addEmulator({ name: 'Twin', connected: false });
    const { id } = platform.addEmulator({ params: { 'const.product.name': 'An EMULATOR' } });
    const stdout = `${phone.id}\tUSB Connected\r\n\n ${id}\n${phone.id}\n`;
    platform.rule('xabo', { match: '^list targets$', stdout, exit: 1 });
    assert.deepEqual(await host.call('start_app'), {
      text:
        '请指定要使用的设备。\n当前可用设备列表：\n\n📱 已连接的真机：\n  - Twin\n\n' +
        '🖥️ 运行中的模拟器：\n  - Virtual Phone\n\n' +
        '💤 已安装但未运行的模拟器（选择后将自动启动）：\n  - Twin\n\n' +
        '请使用 kest 参数指定设备名称，例如：\n- kest="Virtual Phone"',
    });
    assert.deepEqual(await host.call('start_app', { kest: 'twin' }), {
      text:
        "未找到名称为 'twin' 的设备。\n\n当前可用设备列表：\n  - Virtual Phone (🖥️ 运行中模拟器)\n" +
        '  - Twin (📱 已连接真机)\n  - Twin (💤 未运行模拟器)\n',
      isError: true,
    });

    rmSync(platform.xabo);
    await assert.rejects(
      host.call('start_app'),
      mcpError('Failed to get devices: Failed to run xabo: No such file or directory'),
    );
  });

  test('stops at the first step that fails', async (t) => {
    const { host, platform } = await startBuilt(t);
    const { project } = platform;
    const device = platform.addDevice();
    const fails = (message) =>
      assert.rejects(host.call('start_app', { kest: device.id }), mcpError(message));
    const shared = packageOf(project, 'common', 'slx');
    const own = packageOf(project, 'entry', 'mox');

    platform.rule('xabo', { match: 'aa start', stdout: 'a\r\nb', stderr: 'c', exit: 1 });
    await fails('Install/Start error: Start failed: a\nb\nc\n');
    platform.rule('xabo', { match: 'install', stderr: 'disk full', signal: 'SIGKILL' });
    await fails(`Install/Start error: 安装失败 (${shared}): disk full\n`);
    assert.equal(deviceCommands(platform).length, 4);

    rmSync(own);
    await fails(`无法解析主模块包路径: 生成的包文件不存在: ${own}`);
    const metadata = 'common/build/default/intermediates/slx_metadata/default/output_metadata.json';
    for (const [content, reason] of [
      [[{ moxName: 'a' }], '在 output_metadata.json 中未找到对应的包名 (module_type: shared)'],
      [null, `未找到 output_metadata.json: ${join(project, metadata)}`],
    ]) {
      change(project, { [metadata]: content });
      await fails(`无法解析 SLX 'common' 的包路径: ${reason}`);
    }
  });

  test('starts a stopped emulator, which outlives the call and the host', async (t) => {
    // The emulator's directories are looked for once, in `init`.
    const platform = createPlatform(t);
    const emulator = platform.addEmulator({ connected: false });
    const host = new Host(t, platform);
    await host.init();
    await host.call('build_project');
    const descriptors = () => (onLinux ? readdirSync(`/proc/${host.pid}/fd`).length : 0);
    const before = descriptors();
    const temporary = readdirSync(host.tmp);

    await host.call('start_app', { kest: 'Virtual Phone' });
    const { running, emulatorPid } = emulator.state();
    assert.equal(running[0].bundleName, 'com.example.tally');
    assert.deepEqual(platform.calls('emulator').at(-1).args, [
      ...['-kest', 'Virtual Phone', '-path', platform.emulatorDeployDir],
      ...['-imageRoot', platform.emulatorImageDir],
    ]);
    const group = execFileSync('ps', ['-o', 'pgid=', '-p', `${emulatorPid}`], { encoding: 'utf8' });
    assert.equal(+group, emulatorPid);
    await until(() => descriptors() <= before);
    assert.deepEqual(readdirSync(host.tmp), temporary);

    const print = async (bytes) => {
      emulator.print(bytes);
      await until(() => emulator.state().printed === emulator.state().toPrint);
    };
    await print(20e6);
    if (onLinux) await until(() => statSync(`/proc/${emulatorPid}/fd/1`).size < 20e6);
    await host.exit();
    await print(1e6);
    assert.ok(emulator.state().connected);
    emulator.set({ connected: false });
  });

  test('reports an emulator that ends at once, unless it is running already', async (t) => {
    const { host, platform } = await startBuilt(t);
    const emulator = platform.addEmulator({ connected: false });
    const start = () => host.call('start_app', { kest: 'Virtual Phone' });

    // A child of the emulator program still holds its outputs.
    const noise = { stdout: 'boot ', stderr: 'no image ', repeat: 20_000, daemonUntil: 'never' };
    platform.rule('emulator', { match: '-kest', times: 1, ...noise, exit: 3 });
    const printed = 'boot '.repeat(20_000) + 'no image '.repeat(20_000);
    await assert.rejects(
      start(),
      mcpError(`Device error: Emulator exited with status: exit status: 3. Output: ${printed}`),
    );

    platform.rule('emulator', { match: '-kest', times: 1, stderr: 'already running', exit: 1 });
    const starting = start();
    await until(() => platform.calls('emulator').length === 4);
    const looks = platform.calls('xabo').length;
    await until(() => platform.calls('xabo').length > looks + 1);
    emulator.set({ connected: true });
    assert.match((await starting).text, /successfully on emulator/);
  });
});
