// The three verification tools, from the host through the agent to the device and the model.

import assert from 'node:assert/strict';
import {
  existsSync,
  mkdirSync,
  readdirSync,
  readFileSync,
  renameSync,
  rmSync,
  statSync,
  symlinkSync,
} from 'node:fs';
import { basename, dirname, join } from 'node:path';
import { describe, test } from 'node:test';
import { SAMPLE_BUNDLE } from '../../standin/device/device.mjs';
import { call, review, SAMPLE_PLAN, silence } from '../../standin/model/script.mjs';
import { writeFile } from '../../standin/platform.mjs';
import { readTree, startModel, textsOf } from '../support/agent.mjs';
import { bundled, defer, until } from '../support/fixture.mjs';
import { mcpError, startHost } from '../support/host.mjs';
import { childrenOf, exists, hasEnded } from '../support/processes.mjs';

const PROGRAM = 'sidlow-uiVerification.mjs';
const NO_LOG = { text: 'No log found for the given ID, please check the ID', isError: false };
const wait = call('sleep', { duration: 1 });

/** A host with a model, and a device on which the sample app runs. */
async function start(t) {
  const model = await startModel(t);
  const settings = { baseUrl: model.baseUrl, apiKey: model.apiKey, model: model.name };
  const { host, platform } = await startHost(t, settings);
  const device = platform.addDevice({ app: 'running' });
  const verify = (args) => host.call('verify_ui', { testPlan: SAMPLE_PLAN, ...args });
  // An agent outlives its host for a moment, and writes to its log meanwhile.
  defer(t, async () => {
    const agents = agentsOf(host);
    await host.exit();
    await until(() => agents.every(({ pid }) => hasEnded(pid)));
  });
  return { host, platform, model, settings, device, verify };
}

const getLog = (host, id = 'unknown', more = {}) =>
  host.call('get_ui_verification_log', { id, ...more });

const agentsOf = (host) => childrenOf(host.pid).filter(({ command }) => command.includes(PROGRAM));

/** The program files that the addon has written, oldest first. */
const scriptsOf = (host) =>
  [...host.log().matchAll(/Calibration JS written to (.*)/g)].map(([, path]) => path);

async function killAgent(host) {
  const [{ pid }] = agentsOf(host);
  process.kill(pid, 'SIGKILL');
  await until(() => !exists(pid));
}

const setEnv = (host, name, value) =>
  host.run((_, name, value) => void Object.assign(process.env, { [name]: value }), name, value);

/** Puts a "node" first on the host's PATH that answers each line it gets with the next of these. */
async function scriptNode(host, replies) {
  const bin = join(host.platform.dir, 'bin');
  writeFile(join(bin, 'replies'), replies.map((reply) => `${reply}\n`).join(''));
  const script = `#!/bin/sh
    while read -r reply <&3 && read -r line; do
      printf '%s\\n' "$line" >> "$0.received"
      printf '%b' "$reply"
    done 3< "\${0%/*}/replies"\n`;
  writeFile(join(bin, 'node'), script, 0o755);
  rmSync(join(bin, 'node.received'), { force: true });
  await setEnv(host, 'PATH', `${bin}:${process.env.PATH}`);
  return () => readFileSync(join(bin, 'node.received'), 'utf8').trim().split('\n').map(JSON.parse);
}

const answer = (id, members) => `${JSON.stringify({ jsonrpc: '2.0', id, ...members })}\\n`;
const HANDSHAKE = [answer(0, { result: {} }), ''];

describe('the verification tools', { concurrency: 4 }, () => {
  test('run a plan, and fetch its log and screenshots from the same agent', async (t) => {
    const { host, platform, model, device, verify } = await start(t);
    const other = platform.addDevice({ name: 'Other' });
    // Only the addon's own search finds the connector here.
    const moved = join(dirname(platform.xabo), '3.1/xabo');
    mkdirSync(dirname(moved));
    renameSync(platform.xabo, moved);
    model.script.addVerification();

    const { text, structuredContent, isError } = await verify({
      device: device.id,
      sessionId: 'talk-7',
    });
    const { id } = structuredContent;
    assert.deepEqual(structuredContent, {
      success: true,
      reason: '计数已变为 1',
      successPart: '1. 启动应用\n2. 点击 Add 按钮',
      failPart: '',
      id,
    });
    assert.deepEqual([JSON.parse(text), isError], [structuredContent, false]);
    assert.deepEqual([device.state().running[0].count, other.state().inputs], [1, []]);
    const [first] = model.requestsOf('action');
    assert.equal(first.headers['session-id'], 'talk-7');
    assert.doesNotMatch(await host.invoke('listTools'), /sessionId/);
    assert.ok(textsOf(first)[1].includes(`${SAMPLE_BUNDLE}\nfreshStart: false\n`));

    assert.match((await getLog(host, id, { searchKeywords: 'count' })).text, /^.*count is 1\n$/);
    assert.equal(
      await host.invoke('callTool', 'get_ui_verification_log', JSON.stringify([id, 5, null])),
      '{"content":[{"type":"text","text":"(exceeded log size limit, showing last 5 characters)...\\nis 1\\n"}],"isError":false}',
    );
    const shots = join(platform.dir, 'shots');
    const saved = await host.call('save_ui_screenshot', { id, dirname: shots });
    assert.equal(readdirSync(shots).length, 3);
    assert.equal(saved.structuredContent.filenames[2], join(shots, 'screenshot_2.jpeg'));

    const [script, ...more] = scriptsOf(host);
    assert.deepEqual(more, []);
    const agentLogs = join(host.logDir, 'uiVerificationLog');
    assert.deepEqual(
      agentsOf(host).map(({ command }) => command),
      [`node ${script} ${agentLogs}`],
    );
    assert.ok(existsSync(join(agentLogs, 'console.log')));
    await until(() => /ERROR.*\[uiVerification\] snapshot success/.test(host.log()));
  });

  test('keep the agent, and the API key to themselves, when the model refuses the key', async (t) => {
    const { host, platform, model, verify } = await start(t);
    const key = model.apiKey;
    model.apiKey = 'another';
    const refused = await verify();
    assert.equal(refused.isError, true);
    assert.match(refused.text, /^Internal error: .*incorrect API key: Bearer \*\*\*/);
    await until(() => host.log().includes('incorrect API key'));

    model.apiKey = key;
    model.script.addVerification({ actions: [wait] });
    assert.equal((await verify()).structuredContent.success, true);
    assert.equal(host.log().match(/Starting calibration process: node /g).length, 1);
    const traces = [readTree(host.logDir), platform.calls('xabo'), agentsOf(host), host.stderr];
    assert.ok(!JSON.stringify(traces).includes(key));
  });

  test('carry megabytes in both directions, and halves of surrogate pairs', async (t) => {
    const { host, model, device, verify } = await start(t);
    const line = '日志 "\\\u2028😀'.repeat(500_000);
    device.log(line);
    model.script.addVerification({ actions: [wait], reason: 'cut \ud83d' });
    const testPlan = '很长的计划。'.repeat(100_000);

    const { structuredContent } = await verify({ testPlan });
    assert.equal(structuredContent.reason, 'cut \ufffd');
    assert.ok(textsOf(model.requests[0])[1].endsWith(testPlan));
    const { id } = structuredContent;
    assert.ok((await getLog(host, id, { maxLogSize: -1 })).text.includes(line));
    assert.match((await getLog(host, id, { maxLogSize: 5 })).text, /\.\n\\?\u2028😀\n$/);
    assert.match((await getLog(host, id, { maxLogSize: 2 })).text, /\.\n\n$/);
  });

  test('need the project only for a bundle name that was not given', async (t) => {
    const { host, platform, model, verify } = await start(t);
    writeFile(join(platform.project, 'AppScope/app.json5'), '{}');
    await assert.rejects(
      verify(),
      mcpError('bundleName 未填写，自动从 AppScope/app.json5 获取失败: bundleName not found'),
    );
    renameSync(platform.project, `${platform.project}.moved`);
    await assert.rejects(verify(), /code: -32603, message: "(?!bundleName)/);
    assert.deepEqual(agentsOf(host), []);

    model.script.add('validation', review({ isValid: false, reason: '没有预期结果' }));
    const { structuredContent } = await verify({ bundleName: 'com.example.other' });
    assert.deepEqual([structuredContent.reason, structuredContent.id], ['没有预期结果', '']);
  });

  test('fail the call whose agent is killed, and start another for the next', async (t) => {
    const { host, model, verify } = await start(t);
    const closed = /"Calibration tool call failed: connection closed/;
    model.script.add('validation', silence);
    const failing = assert.rejects(verify(), closed);
    await until(() => model.requests.length > 0);
    const queued = getLog(host);
    await killAgent(host);
    await failing;
    assert.deepEqual(await queued, NO_LOG);

    await killAgent(host);
    await assert.rejects(getLog(host), closed);
    assert.deepEqual(await getLog(host), NO_LOG);
    assert.equal(host.log().match(/WARN.*Calibration tool call failed, clearing/g).length, 2);
    assert.equal(scriptsOf(host).length, 1);
  });

  test('run the agent from a directory that no other user can have prepared', async (t) => {
    const { host, platform } = await start(t);
    const planted = join(platform.dir, 'planted', PROGRAM);
    writeFile(planted, 'process.exit(1)');
    symlinkSync(planted, join(host.tmp, PROGRAM));
    await getLog(host);
    const [script] = scriptsOf(host);
    assert.deepEqual([basename(script), dirname(dirname(script))], [PROGRAM, host.tmp]);
    assert.equal(statSync(dirname(script)).mode & 0o777, 0o700);
    assert.ok(readFileSync(script).equals(readFileSync(bundled(PROGRAM))));

    const losses = [
      (path) => rmSync(path),
      (path) => {
        rmSync(dirname(path), { recursive: true });
        symlinkSync(dirname(planted), dirname(path));
      },
    ];
    for (const lose of losses) {
      lose(scriptsOf(host).at(-1));
      await killAgent(host);
      await assert.rejects(getLog(host));
      assert.deepEqual(await getLog(host), NO_LOG);
    }
    await host.exit();
    assert.deepEqual(scriptsOf(host).map(dirname).map(existsSync), [false, false, false]);
    assert.equal(readFileSync(planted, 'utf8'), 'process.exit(1)');
  });

  test('say why the agent did not start, and try again with the next call', async (t) => {
    const { host, platform } = await start(t);
    const missing = join(platform.dir, 'missing');
    for (const [name, usual, failure] of [
      ['TMPDIR', host.tmp, 'Failed to write calibration JS'],
      ['PATH', process.env.PATH, 'Failed to spawn calibration process'],
    ]) {
      await setEnv(host, name, missing);
      await assert.rejects(getLog(host), mcpError(`${failure}: No such file or directory`));
      await setEnv(host, name, usual);
    }

    const agentLogs = join(host.logDir, 'uiVerificationLog');
    rmSync(agentLogs, { recursive: true });
    writeFile(agentLogs, '');
    await assert.rejects(getLog(host), /Failed to connect to calibration service: connection cl/);
    assert.match(host.log(), /WARN.*Failed to create uiVerificationLog dir: /);
    await until(() => host.log().includes(`Log path ${agentLogs} is not a directory`));
    rmSync(agentLogs);
    assert.deepEqual(await getLog(host), NO_LOG);
  });

  test('speak MCP, and drop an agent whose answer is an error or makes no sense', async (t) => {
    const { host } = await start(t);
    const error = { code: -32602, message: 'Invalid arguments' };
    const connect = 'Failed to connect to calibration service';
    const invoke = 'Calibration tool call failed';
    for (const [replies, failure] of [
      [[answer(0, { error })], `${connect}: MCP error -32602: Invalid arguments`],
      [['Welcome!\\n'], `${connect}: unreadable answer`],
      [[...HANDSHAKE, answer(1, { error })], `${invoke}: MCP error -32602: Invalid arguments`],
      [[...HANDSHAKE, '{"id":1,"result":\\n'], `${invoke}: unreadable answer`],
      [[...HANDSHAKE, '7\\n'], `${invoke}: malformed answer`],
      [[...HANDSHAKE, answer(2, { result: { content: [] } })], `${invoke}: malformed answer`],
      [[...HANDSHAKE, answer(1, { result: {} })], `${invoke}: malformed answer`],
      [[...HANDSHAKE, answer(1, { result: { content: [7] } })], `${invoke}: malformed answer`],
    ]) {
      // With a reply to spare, it waits for more and has to be ended.
      await scriptNode(host, [...replies, '']);
      await assert.rejects(getLog(host), new RegExp(`code: -32603, message: "${failure}`));
      await until(() => agentsOf(host).length === 0);
    }

    const result = { content: [{ type: 'image', data: 'AA==' }], _meta: { a: 1 } };
    const notice = answer(undefined, { method: 'notifications/message' });
    const received = await scriptNode(host, [...HANDSHAKE, notice + answer(1, { result })]);
    const text = await host.invoke('callTool', 'get_ui_verification_log', '{"id":"x"}');
    assert.equal(text, JSON.stringify(result));
    const [initialize, initialized, toolCall] = received();
    const { protocolVersion, capabilities } = initialize.params;
    assert.deepEqual([protocolVersion, capabilities], ['2025-03-26', {}]);
    assert.deepEqual(initialized, { jsonrpc: '2.0', method: 'notifications/initialized' });
    assert.deepEqual(toolCall.params, { name: 'getLog', arguments: { id: 'x' } });
  });

  test('let a replaced service finish its verification, and then remove its agent', async (t) => {
    const { host, model, settings, verify } = await start(t);
    let replaced = false;
    model.script.addVerification({ actions: [() => until(() => replaced && wait)] });
    const verifying = verify();
    await until(() => model.requestsOf('action').length > 0);
    const [{ pid }] = agentsOf(host);
    await host.init({ ...settings, model: 'another' });
    replaced = true;

    const { success, id } = (await verifying).structuredContent;
    assert.equal(success, true);
    await until(() => !exists(pid) && !existsSync(dirname(scriptsOf(host)[0])));
    assert.deepEqual(await getLog(host, id), NO_LOG);
  });

  for (const end of ['exit', 'kill']) {
    test(`free the device and end the agent at the host's ${end}`, async (t) => {
      const { host, model, device, verify } = await start(t);
      const input = 'a '.repeat(5000);
      const typing = call('inputText', { point: [1, 1], input, mode: 'append' });
      model.script.addVerification({ actions: [typing] });
      const failing = assert.rejects(verify(), /The host ended/);
      await until(() => device.state().typed.includes('a'));
      const [{ pid }] = agentsOf(host);

      await host[end]();
      await failing;
      await until(() => hasEnded(pid));
      assert.deepEqual(device.files(), []);
      assert.ok(device.state().typed.length < input.length);
    });
  }
});
