import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, rmSync, statSync, truncateSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { writeFile } from '../../standin/platform.mjs';
import { createPlatform, until } from '../support/fixture.mjs';
import { addonPath, Host, startHost } from '../support/host.mjs';

const stops = (platform) =>
  platform.calls('forgel').filter(({ args }) => args[0] === '--stop-daemon');
const variable = (host, name) => host.run((_, name) => process.env[name], name);

test('nothing works before init, and wrong arguments throw at once', async (t) => {
  const host = new Host(t, createPlatform(t));
  const outcomes = await host.run((addon) =>
    Promise.all(
      [
        () => addon.listTools(),
        () => addon.stop('ignored'),
        () => addon.callTool('build_project', '{'),
        () => addon.callTool('build_project'),
        () => addon.init(1, 'b', 'c'),
        () => addon.init('a', 'b', 'c', null, 5),
      ].map((call) => {
        try {
          return call().catch((error) => `rejects: ${error.message}`);
        } catch (error) {
          return `throws: ${error.message}`;
        }
      }),
    ),
  );
  assert.deepEqual(outcomes, [
    'throws: Not initialized, call init() first',
    'rejects: Not initialized, call init() first',
    'rejects: Not initialized, call init() first',
    'throws: Argument 2 must be a string',
    'throws: Argument 1 must be a string',
    'throws: Argument 5 must be a string',
  ]);
});

test('the install is found up to three levels above or below the given path', async (t) => {
  const platform = createPlatform(t);
  const { contents, dir, home, install } = platform;
  const host = new Host(t, platform);
  for (const [path, record] of [
    [install, 'Found at original path'],
    [join(contents, 'tools/node'), `Found at ancestor level 3: ${install}`],
    [dir, `Found at descendant level 1: ${install}`],
  ]) {
    await host.init({ project: home, install: path });
    assert.ok(host.log().includes(`smart_find: ${record}\n`), record);
  }

  const notFound = { message: 'Failed to load config' };
  await assert.rejects(host.init({ install: join(contents, 'tools/node/bin') }), notFound);
  await assert.rejects(host.init({ install: '' }), notFound);
  writeFile(join(platform.sdk, 'default/sdk-pkg.json'), '{"data":{}}');
  await assert.rejects(host.init({ install }), notFound);
  assert.ok(host.log().includes(`Brisca Studio SDK not found for path: "${install}"`));
  assert.match(host.log(), /Failed to load config: BRISCA_PATH or brisca studio not found/);
});

test('the same values change nothing; other values stop the daemon first', async (t) => {
  const { host, platform } = await startHost(t, { apiKey: ' secret-key ', model: '  ' });
  assert.equal(await variable(host, 'UI_VERIFY_API_KEY'), 'secret-key');
  assert.equal(await variable(host, 'UI_VERIFY_MODEL_NAME'), undefined);

  const respelt = `\\\\?\\${platform.project.replaceAll('/', '\\')}\\/`;
  await host.init({ project: respelt, apiKey: 'secret-key' });
  assert.equal(stops(platform).length, 0);

  platform.rule('forgel', { times: 1, exit: 1 });
  await assert.rejects(host.init({ project: platform.home }), {
    message: 'forgel --stop-daemon exited with failure',
  });
  assert.equal(await variable(host, 'PROJECT_PATH'), platform.project);

  await host.init({ project: platform.home });
  assert.equal(await host.invoke('stop'), 'stop success');
  assert.deepEqual(
    stops(platform).map(({ cwd }) => cwd),
    [platform.project, platform.project, platform.home],
  );
  assert.equal(await variable(host, 'UI_VERIFY_API_KEY'), 'secret-key');
  assert.ok(!host.log().includes('secret-key'));

  rmSync(platform.home, { recursive: true });
  await assert.rejects(host.invoke('stop'), /: forgel --stop-daemon: Failed to spawn command: /);
});

test('an init that failed fails again, and the old service goes on serving', async (t) => {
  const { host, platform } = await startHost(t);
  for (let attempt = 0; attempt < 2; attempt++) {
    await assert.rejects(host.init({ project: platform.home, install: '/no/such/ide' }), {
      message: 'Failed to load config',
    });
  }
  await host.invoke('stop');
  assert.equal(stops(platform).at(-1).cwd, platform.project);
});

test('a value with a NUL is refused before anything is stopped or written', async (t) => {
  const { host, platform } = await startHost(t);
  await assert.rejects(host.init({ project: platform.home, apiKey: 'secret\0key' }), {
    message: 'UI_VERIFY_API_KEY must not hold a NUL character',
  });
  assert.equal(await variable(host, 'PROJECT_PATH'), platform.project);
  assert.equal(stops(platform).length, 0);
});

test('the log file is rotated once it has passed 10 MiB', async (t) => {
  const platform = createPlatform(t);
  const host = new Host(t, platform, { MCP_LOG_TO_STDERR: '' });
  await host.init({ project: platform.home });
  const [first] = host.log().split('\n');
  assert.match(
    first,
    /^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] INFO - common\/src\/common\.cpp:\d+ - smart_find_/,
  );
  await until(() => host.stderr.includes(first));

  const file = host.logFile();
  assert.match(file, /\/mcp-server-1\.1\.9-\d{8}-\d{4}-\d+\.log$/);
  truncateSync(file, 10 << 20);
  await host.invoke('stop');
  assert.match(readFileSync(`${file}.old`, 'utf8').slice(10 << 20), /^.* Starting command .*\n$/);
  assert.ok(statSync(file).size < 10_000);
  assert.match(host.log(), /forgel --stop-daemon completed\n$/);
});

test('without a log directory the lines go to standard error, until there is one', async (t) => {
  const platform = createPlatform(t);
  const host = new Host(t, platform);
  writeFile(host.logDir, 'in the way');
  await host.init({ project: platform.home });
  await until(() => host.stderr.includes('smart_find_tool_path called with'));

  rmSync(host.logDir);
  mkdirSync(host.logDir);
  await host.invoke('stop');
  assert.match(host.log(), /forgel --stop-daemon completed/);
});

test("the host's own children report their exits while ours run", async (t) => {
  const { host } = await startHost(t);
  const codes = await host.run((addon) => {
    const own = (code) =>
      new Promise((done) =>
        require('node:child_process')
          .spawn('sh', ['-c', `exit ${code}`])
          .on('exit', done),
      );
    const pair = async (code) => (await Promise.all([own(code), addon.stop()]))[0];
    return Promise.all([1, 2, 3, 4, 5, 6, 7, 8].map(pair));
  });
  assert.deepEqual(codes, [1, 2, 3, 4, 5, 6, 7, 8]);
});

test('a pending call keeps the host alive, but not against process.exit()', async (t) => {
  const { host, platform } = await startHost(t);
  platform.rule('forgel', { stallUntil: 'go' });
  await host.run((addon) => void addon.stop().then((text) => console.error(text)));
  const exited = host.exit();

  const impatient = new Host(t, platform);
  await impatient.init({ project: platform.home });
  const pending = assert.rejects(impatient.invoke('stop'), /The host ended/);
  await until(() => stops(platform).length === 2);
  await impatient.exit();
  await pending;

  platform.open('go');
  await exited;
  assert.equal(host.stderr, 'stop success\n');
});

test('a worker thread may end while its calls are pending', async (t) => {
  const platform = createPlatform(t);
  platform.rule('forgel', { stallUntil: 'go' });
  // This host has not loaded the addon, so that each worker is its only user.
  const host = new Host(t, platform, {}, 'node:os');
  const values = [platform.dir, platform.home, platform.contents];
  await host.run(
    async (_, workerData) => {
      const source = `
        const { parentPort, workerData: { addonPath, values } } = require('node:worker_threads');
        const addon = require(addonPath);
        addon.init(...values).then(() => {
          addon.stop();
          parentPort.postMessage('pending');
          const again = () => addon.callTool('none', '{}').catch(again);
          for (let i = 0; i < 8; i++) again();
        });`;
      for (let round = 0; round < 8; round++) {
        const worker = new (require('node:worker_threads').Worker)(source, {
          eval: true,
          workerData,
        });
        await require('node:events').once(worker, 'message');
        await worker.terminate();
      }
    },
    { addonPath, values },
  );
  platform.open('go');
  await until(() => host.log().match(/--stop-daemon completed/g)?.length === 8);
});
