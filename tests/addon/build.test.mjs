import assert from 'node:assert/strict';
import { existsSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { writeFile } from '../../standin/platform.mjs';
import { until } from '../support/fixture.mjs';
import { mcpError, startHost } from '../support/host.mjs';

const lastArgs = (platform) => platform.calls('forgel').at(-1).args.join(' ');

/** What the build tool printed, out of an answer or a saved log. */
const printed = (text) => /--daemon\n\n(.*)\n\nProcess finished/s.exec(text)[1];

/** Replaces the project's modules by these: name → [type, ...the modules that it depends on]. */
function writeModules(project, modules) {
  const write = (path, value) => writeFile(join(project, path), JSON.stringify(value));
  write('build-profile.json5', {
    modules: Object.keys(modules).map((name) => ({ name, srcPath: `./${name}` })),
  });
  for (const [name, [type, ...needs]] of Object.entries(modules)) {
    if (type) write(`${name}/src/main/module.json5`, { module: { type } });
    write(`${name}/build-profile.json5`, { targets: [{ name: 'default' }, { name: 'tablet' }] });
    write(`${name}/zu-package.json5`, {
      dependencies: Object.fromEntries(needs.map((need) => [need, `file:../${need}`])),
    });
  }
}

test('installs the packages, cleans and builds the app', async (t) => {
  const { host, platform } = await startHost(t);
  const { contents, project } = platform;
  const answer = await host.call('build_project', { clean: true });

  const command = `> ${contents}/tools/node/bin/node ${contents}/tools/forgel/bin/forgelw.js`;
  const run = (args, task) =>
    `${command} ${args}\n\n${['entry', 'common']
      .flatMap((module) => [`${module}:default`, `${module}:tablet`])
      .map((what) => `> forgel Finished :${what}@${task}\n`)
      .join('')}> forgel BUILD SUCCESSFUL\n\n\nProcess finished with exit code 0\n`;
  const buildArgs = '--mode project -p product=default assembleApp -p buildMode=debug --daemon';
  assert.deepEqual(answer, {
    text:
      `=== Clean Output ===\n${run('clean --no-daemon', 'clean')}` +
      `=== Build Output ===\n${run(buildArgs, 'assembleApp')}`,
  });

  const [install] = platform.calls('pakko');
  assert.deepEqual([install.args, install.cwd], [['install', '--all'], project]);
  const build = platform.calls('forgel').at(-1);
  const java = join(contents, 'jbr/contents/home');
  assert.equal(build.cwd, project);
  assert.deepEqual(build.env, {
    BRISCA_SDK_HOME: platform.sdk,
    JAVA_HOME: java,
    PATH: `${java}/bin:${process.env.PATH}`,
  });
});

test('builds a module with the shared modules that it needs', async (t) => {
  const { host, platform } = await startHost(t);
  writeModules(platform.project, {
    entry: ['entry', 'lib', 'common'],
    common: ['shared', 'base'],
    base: ['shared', 'lib'],
    lib: [undefined, 'base', 'net'],
    net: ['shared'],
    plain: [undefined],
  });
  const tail = '-p buildMode=debug --daemon';
  for (const [request, args] of [
    [
      { module: 'entry@tablet' },
      `module=entry@tablet,common@tablet,base@tablet,net@tablet assembleMox assembleSlx ${tail}`,
    ],
    [{ module: 'lib' }, `module=lib,base@default,net@default assembleSlx assembleKib ${tail}`],
    [{ module: 'plain' }, `module=plain assembleKib ${tail}`],
    [
      { module: 'net', build_mode: 'release', enable_inspector_source_jump: false },
      'module=net assembleSlx -p buildMode=release -p debugLine=false --daemon',
    ],
  ]) {
    assert.equal((await host.call('build_project', request)).isError, undefined);
    assert.equal(lastArgs(platform), `--mode module -p ${args}`);
  }
});

test('refuses what the project does not have, and says what it has', async (t) => {
  const { host, platform } = await startHost(t);
  writeFile(
    join(platform.project, 'entry/build-profile.json5'),
    `{ // "targets": [{ "name": "commented" }]
      "buildOption": { "externalNativeOptions": { "targets": ["native"] } },
      "targets": [
        { "source": { "abilities": [{ "name": "nested" }] }, "url": "a://b]", "name": "default" },
        /* { "name": "old" }, */ { "name": "tablet" },
      ],
      "buildOptionSet": [{ "name": "after" }],
    }`,
  );
  for (const [request, text] of [
    [{ module: 'x@y' }, "无效的模块名称: 'x'。\n当前项目可用模块：\n  - entry\n  - common"],
    [
      { module: 'entry@after' },
      "模块 'entry' 中无效的构建目标: 'after'。\n可用构建目标：\n  - default\n  - tablet",
    ],
    [
      { build_mode: 'Debug' },
      "无效的构建模式: 'Debug'。\n当前项目可用构建模式（buildModeSet）：\n" +
        '  - debug (debuggable默认=true)\n  - release (debuggable默认=false)\n' +
        '  - profile (debuggable=true)',
    ],
    [{ module: 'entry', product: 'default' }, '参数冲突，只能指定模块构建或构建app'],
  ]) {
    assert.deepEqual(await host.call('build_project', request), { text, isError: true });
  }
  assert.deepEqual(platform.calls('forgel'), []);
});

test('reports project files that cannot be used', async (t) => {
  const { host, platform } = await startHost(t);
  const file = (path) => join(platform.project, path);
  const build = (request) => host.call('build_project', request);

  rmSync(file('entry/build-profile.json5'));
  await assert.rejects(
    build({ module: 'entry@default' }),
    mcpError("获取模块 'entry' 的构建目标失败: 未找到模块 ./entry 的 build-profile.json5"),
  );
  platform.rule('pakko', { exit: 0 });
  writeFile(file('entry/src/main/module.json5'), '{ module: ');
  await assert.rejects(build({ module: 'entry' }), /获取模块类型失败: 解析 module.json5 失败: /);

  for (const [content, reason] of [
    ['{}', /解析 .* 失败: missing field `modules`$/],
    ['{modules: [], modules: []}', /duplicate field `modules`$/],
    ['{modules: [{name: 1, srcPath: "."}]}', /invalid type: integer `1`, expected a string$/],
    ['{\n modules: [', /unexpected end of the text at line 2 column 12$/],
    [Buffer.from([0x7b, 0xff, 0x7d]), /读取 build-profile.json5 失败: /],
    ['['.repeat(200_000), /nesting too deep/],
    [`{a: "${'x'.repeat(20e6)}`, /unexpected end of the text/],
  ]) {
    writeFile(file('build-profile.json5'), content);
    const answer = await build({});
    assert.equal(answer.isError, true);
    assert.match(answer.text, /^获取可用构建模式失败: /);
    assert.match(answer.text, reason);
  }
  await assert.rejects(build({ module: 'entry' }), /获取模块列表失败: /);
});

test('a step that fails makes the call fail, and the later ones do not run', async (t) => {
  const { host, platform } = await startHost(t);
  const failure = async (request) => {
    const { text, isError } = await host.call('build_project', request);
    assert.equal(isError, true, text);
    return text;
  };

  platform.rule('pakko', { times: 1, stdout: ' out\n', stderr: 'err\n', exit: 3 });
  assert.equal(await failure(), 'pakko 依赖安装失败: pakko 安装失败，退出码: 3\nout\nerr');
  platform.rule('pakko', { times: 1, signal: 'SIGKILL' });
  assert.equal(await failure(), 'pakko 依赖安装失败: pakko 安装失败，退出码: -1');
  assert.deepEqual(platform.calls('forgel'), []);

  platform.rule('forgel', { times: 1, exit: 2 });
  assert.match(await failure({ clean: true }), /^=== Clean Output ===\n[^=]*exit code 2\n$/);
  assert.equal(lastArgs(platform), 'clean --no-daemon');
  platform.rule('forgel', { times: 1, signal: 'SIGKILL' });
  assert.match(await failure(), /exit code -1\n$/);
  assert.match(await failure({ product: 'a\0b' }), /^Failed to spawn command: /);

  rmSync(join(platform.contents, 'tools/pakko'), { recursive: true });
  assert.equal(
    await failure(),
    `pakko 依赖安装失败: pakko 不存在: ${platform.contents}/pakko/bin/pakko`,
  );
  rmSync(platform.sdk, { recursive: true });
  assert.equal(await failure(), `环境配置错误: Nimbra SDK path not found: ${platform.sdk}`);
});

test('answers with the tail of a long output, and saves the whole of it', async (t) => {
  const { host, platform } = await startHost(t);
  // Seventeen bytes, so that reads end at every place of the line.
  const line = '\x1b[31m\xe4\xb8\xad\xff\x1b[0m ok\n';
  platform.rule('forgel', { stdout: line, encoding: 'latin1', repeat: 20_000, exit: 1 });

  const { text } = await host.call('build_project', { log_path: 'logs/' });
  const [name] = readdirSync(join(platform.project, 'logs'));
  const saved = join(platform.project, 'logs', name);
  assert.match(name, /^build_\d{8}_\d{6}\.log$/);
  assert.equal(
    printed(text),
    `--- The log is too long, only the last 50 lines are kept ---\n\n${'中� ok\n'.repeat(46)}`,
  );
  assert.ok(
    text.endsWith(`saved to: ${saved}\nYou can read this file to view the complete log.`),
    text,
  );
  assert.equal(printed(readFileSync(saved, 'utf8')), '中� ok\n'.repeat(20_000));

  for (const path of ['forgelfile.ts/build.log', 'cut\0short']) {
    const refused = await host.call('build_project', { log_path: path });
    assert.ok(refused.text.endsWith(`Failed to save build log to: ${platform.project}/${path}`));
  }
  assert.ok(!existsSync(join(platform.project, 'cut')));
});

test('a daemon that keeps the pipes open does not hold up the answer', async (t) => {
  const { host, platform } = await startHost(t);
  platform.rule('forgel', {
    daemonUntil: 'never',
    stdout: 'done\xe4',
    encoding: 'latin1',
    exit: 1,
  });
  assert.equal(printed((await host.call('build_project')).text), 'done�');
  assert.match(host.log(), /WARN .* Child process exited, but stdout\/stderr are still open/);
});

test('builds that wait on their children do not hold up other calls', async (t) => {
  const { host, platform } = await startHost(t);
  platform.rule('pakko', { times: 8, stallUntil: 'go' });
  platform.rule('forgel', { match: 'assembleApp', stallUntil: 'go', exit: 1 });
  const builds = Array.from({ length: 16 }, () => host.call('build_project'));
  await until(() => platform.calls('pakko').length + platform.calls('forgel').length === 24);

  assert.equal(await host.invoke('stop'), 'stop success');
  platform.open('go');
  for (const { text } of await Promise.all(builds)) assert.match(text, /exit code 1\n$/);
});
