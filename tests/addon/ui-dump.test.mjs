import assert from 'node:assert/strict';
import { once } from 'node:events';
import { existsSync, readFileSync, rmSync } from 'node:fs';
import { networkInterfaces } from 'node:os';
import { basename, dirname, join } from 'node:path';
import { describe, test } from 'node:test';
import { WebSocketServer } from 'ws';
import { writeFile } from '../../standin/platform.mjs';
import { deviceCommands } from '../support/devices.mjs';
import { defer, until } from '../support/fixture.mjs';
import { mcpError, startHost } from '../support/host.mjs';
import { exists, hasEnded } from '../support/processes.mjs';

const hasIpv6 = Object.values(networkInterfaces())
  .flat()
  .some(({ address }) => address === '::1');

async function startWithApp(t, settings) {
  const { host, platform } = await startHost(t);
  const outputDirectory = join(platform.dir, 'dumps/new');
  const dump = (mode, request) =>
    host.call('get_app_ui_tree', { mode, outputDirectory, ...request });
  const device = platform.addDevice({ app: 'running', ...settings });
  return { host, platform, device, dump, outputDirectory };
}

const commandLines = (platform) => deviceCommands(platform).map((args) => args.slice(2).join(' '));

describe('get_app_ui_tree', { concurrency: 8 }, () => {
  test('gives up on an app that does not run', async (t) => {
    const { host, platform, dump } = await startWithApp(t, { app: 'installed' });
    // The first tracker stays silent until its time is up; the others end at once.
    platform.rule('xabo', { match: 'track-jpid', exit: 0 });
    platform.rule('xabo', { match: 'track-jpid', times: 1 });
    assert.deepEqual(await dump('full'), { text: '应用未启动，请先启动应用', isError: true });
    const attempt = ['shell track-jpid -p', 'shell ps -ef'];
    assert.deepEqual(commandLines(platform), Array(5).fill(attempt).flat());
    assert.match(host.log(), /Retrying to get PID for bundle: com.example.tally \(attempt 5\/5\)/);
  });

  test('takes the tracker along when the host exits during the search', async (t) => {
    const { host, platform, dump } = await startWithApp(t, { app: 'installed' });
    const dumping = assert.rejects(dump('full'), /The host ended/);
    const { pid } = await until(() =>
      platform.calls('xabo').find(({ args }) => args.includes('track-jpid')),
    );
    await host.exit();
    await dumping;
    await until(() => hasEnded(pid));
  });

  for (const [name, inspector, message] of [
    ['stays silent', { answer: [] }, /"Timeout waiting for UI dump"/],
    ['refuses five times', { refuse: 5 }, /"Failed to connect to WebSocket"/],
    ['closes', { answer: ['rubbish', 'close'] }, /"WebSocket closed"/],
    ['hangs up', { answer: ['hangUp'] }, /"Stream ended without root message"/],
    ['sends a bad frame', { answer: ['badFrame'] }, /"WebSocket error: \w/],
  ]) {
    test(`fails without a file when the inspector ${name}`, async (t) => {
      const { dump, outputDirectory } = await startWithApp(t, { inspector });
      await assert.rejects(dump('full'), message);
      assert.ok(!existsSync(outputDirectory));
    });
  }

  for (const [name, frame, message] of [
    ['a close message', '8800', /"WebSocket closed"/],
    ['a frame that claims a terabyte', '817f0000010000000000', /"WebSocket error: \w/],
  ]) {
    test(`does not wait for a peer that goes deaf after ${name}`, async (t) => {
      const { platform, dump } = await startWithApp(t);
      platform.rule('xabo', { match: 'fport tcp', stallUntil: 'listening', exit: 0 });
      const failed = assert.rejects(dump('full'), message);
      const [, port] = await until(() => /fport tcp:(\d+)/.exec(commandLines(platform)));
      const server = new WebSocketServer({ host: '127.0.0.1', port: +port });
      defer(t, () => server.close());
      await once(server, 'listening');
      platform.open('listening');

      const [, { headers, socket }] = await once(server, 'connection');
      defer(t, () => socket.destroy());
      socket.pause().write(Buffer.from(frame, 'hex'));
      assert.equal(headers.host, `localhost:${port}`);
      await failed;
    });
  }

  for (const [name, inspector] of [
    ['on IPv6, after four refusals', { host: '::1', refuse: 4 }],
    ['in fragments, after rubbish and a ping', { answer: ['rubbish', 'ping', 'fragments'] }],
    ['of 20 MB', { bytes: 20e6 }],
    ['of 500 levels', { depth: 500 }],
  ]) {
    test(`saves a tree ${name}`, { skip: inspector.host === '::1' && !hasIpv6 }, async (t) => {
      const { dump } = await startWithApp(t, { inspector });
      const saved = readFileSync((await dump('full')).text);
      assert.ok(saved.length > (inspector.bytes ?? 0));
      let depth = 0;
      let view = JSON.parse(saved);
      for (; view.children.length > 0; view = view.children[0]) depth++;
      assert.deepEqual([depth + 1, view.attributes.text], [inspector.depth ?? 2, 'Count: 0']);
    });
  }

  test('fetches the full tree through a forward, and leaves nothing running', async (t) => {
    const text = '{"type":"root","children":[1.5,{}],"attributes":{"z":"界","a":[]}}';
    const { platform, device, dump, outputDirectory } = await startWithApp(t, {
      inspector: { answer: [{ text }] },
    });
    platform.rule('xabo', { match: 'track-jpid', stdout: 'pid 7 tally\n7tally\n8 other\n' });
    const answer = await dump('full');
    assert.deepEqual([dirname(answer.text), answer.isError], [outputDirectory, undefined]);
    assert.match(basename(answer.text), /^full_dump_tally_\d{17}\.json$/);
    const sorted = { attributes: { a: [], z: '界' }, children: [1.5, {}], type: 'root' };
    assert.equal(readFileSync(answer.text, 'utf8'), JSON.stringify(sorted, null, 2));

    const { running, inspectorMessages } = device.state();
    const [port] = /tcp:\d+/.exec(commandLines(platform)[1]);
    assert.deepEqual(commandLines(platform), [
      'shell track-jpid -p',
      `fport rm ${port}`,
      `fport ${port} quv:${running[0].pid}@com.example.tally`,
      `fport rm ${port}`,
    ]);
    assert.deepEqual(inspectorMessages, ['{"type":"connected"}', '{"type":"tree"}']);
    await until(() => !platform.calls('xabo').some(({ pid }) => exists(pid)));
  });

  test('writes the numbers of the tree as every other answer does', async (t) => {
    const numbers = [
      ['1e20', '1e20'],
      ['1E-7', '1e-7'],
      ['-0.00001', '-1e-5'],
      ['2.5', '2.5'],
      ['5.0', '5.0'],
      ['5', '5'],
      ['-0.0', '-0.0'],
      ['12345678901234567890', '12345678901234567890'],
      ['123456789012345678901234', '1.2345678901234569e23'],
    ];
    const text = `{"type":"root","numbers":[${numbers.map(([sent]) => sent)}]}`;
    const { dump } = await startWithApp(t, { inspector: { answer: [{ text }] } });
    const lines = numbers.map(([, written]) => `    ${written}`).join(',\n');
    const expected = `{\n  "numbers": [\n${lines}\n  ],\n  "type": "root"\n}`;
    assert.equal(readFileSync((await dump('full')).text, 'utf8'), expected);
  });

  test('finds the process in whichever list has it', async (t) => {
    const { platform, dump } = await startWithApp(t);
    const prints = (match, stdout) => platform.rule('xabo', { match, stdout, exit: 0 });
    platform.rule('xabo', { match: 'fport tcp', exit: 1 });
    for (const [tracked, long, short, pid] of [
      ['11 12 :tally', '', '', 11],
      ['', '1 21 tally\nu 22 com.example.tally\n2 23 com.example.tally', '', 23],
      ['', 'error: bad option', ' 31 ? tally\r\n', 31],
    ]) {
      prints('track-jpid', tracked);
      prints('ps -ef$', long);
      prints('ps -e$', short);
      await assert.rejects(dump('full'), new RegExp(`failed \\(fport tcp:\\d+ quv:${pid}@com`));
    }
  });

  test('saves the highlighted window, of the one device that is connected', async (t) => {
    const { platform, device, dump } = await startWithApp(t);
    platform.addEmulator({ connected: false });
    const app = '{ /* "bundleName": "com.example.old" */ "bundleName" : "com.example.tally" }';
    writeFile(join(platform.project, 'AppScope/app.json5'), app);
    const decoys = 'Highlightedwindows: 7\nHighlighted windows: none\n';
    platform.rule('xabo', { match: '-a -a$', stdout: decoys });

    const { text } = await dump('simple', { outputDirectory: 'relative' });
    assert.match(text, /^relative\/simple_dump_tally_\d{17}\.txt$/);
    assert.match(readFileSync(join(platform.dir, text), 'utf8'), /^WinId: .*Button "Add".*\n$/s);
    const dumper = ['-t', device.id, 'shell', 'kazdumper', '-s', 'WindowManagerService', '-a'];
    assert.deepEqual(deviceCommands(platform), [
      [...dumper, '-a'],
      ['-t', device.id, 'shell', 'param', 'set', 'persist.ulo.testmode.enabled', '1'],
      [...dumper, `-w ${device.state().running[0].pid} -inspector`],
    ]);
  });

  test('says why a window cannot be saved', async (t) => {
    const { platform, device, dump } = await startWithApp(t);
    const fails = (message, request) => assert.rejects(dump('simple', request), mcpError(message));
    const file = join(platform.project, 'AppScope/app.json5');

    await fails('Failed to write file: Not a directory', { outputDirectory: file });
    await fails('Failed to create output directory: Not a directory', {
      outputDirectory: join(file, 'below'),
    });
    platform.rule('xabo', { match: 'param set', stdout: 'error: denied', stderr: 'c', exit: 0 });
    await fails(
      'XABO command failed (shell param set persist.ulo.testmode.enabled 1): ' +
        'stdout: error: denied\n, stderr: c\n',
    );
    platform.rule('xabo', { match: '-a -a$', stdout: 'No windows', exit: 0 });
    await fails('Failed to locate highlighted window id. Output: No windows\n');
    rmSync(file);
    await fails('Could not determine bundleName from project files');

    const emulator = platform.addEmulator();
    assert.match((await dump('simple')).text, /^检测到多个可用设备/);
    for (const each of [device, emulator]) each.set({ connected: false });
    assert.deepEqual(await dump('simple'), { text: '没有可用设备。', isError: true });
  });
});
