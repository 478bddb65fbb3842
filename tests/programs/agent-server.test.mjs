// The verification agent as a process and as an MCP server: its protocol, its failures, its end.

import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { once } from 'node:events';
import { existsSync, mkdirSync, readFileSync, symlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { pathToFileURL } from 'node:url';
import { CreateMessageRequestSchema } from '@modelcontextprotocol/sdk/types.js';
import { resultStore } from '../../scripts/sidlow-uiVerification/history.mjs';
import { getLog } from '../../scripts/sidlow-uiVerification/mcp/tools.mjs';
import { call, review, roleOf, silence, verdict } from '../../standin/model/script.mjs';
import { prepareAgent, SAMPLE_ARGUMENTS, shellLines, startAgent } from '../support/agent.mjs';
import { DEEP_JSON, defer, until } from '../support/fixture.mjs';
import { exists } from '../support/processes.mjs';

const wait = call('sleep', { duration: 1 });
const NO_LOG = 'No log found for the given ID, please check the ID';
const SAMPLING = { sampling: { tools: {} } };
const toolCall = (id, name, args) => ({
  id,
  method: 'tools/call',
  params: { name, arguments: args },
});
const asLine = (message) => (typeof message === 'string' ? message : JSON.stringify(message));

/** Runs the agent over the given input lines to its end. */
function converse({ program, logDir, env }, messages, args = [logDir]) {
  const input = messages.map(asLine).join('\n');
  const run = spawnSync(process.execPath, [program, ...args], { env, input, encoding: 'utf8' });
  const sent = run.stdout.split('\n').slice(0, -1);
  return { ...run, sent: sent.map((line) => JSON.parse(line)) };
}

/** Starts a verification over bare pipes, as a host does. */
function beginVerification(t, { program, logDir, env }) {
  const child = spawn(process.execPath, [program, logDir], { env });
  const exited = once(child, 'exit');
  defer(t, () => child.kill('SIGKILL') && exited);
  child.stdout.resume();
  child.stderr.resume();
  child.stdin.write(`${asLine(toolCall(1, 'verifyUI', SAMPLE_ARGUMENTS))}\n`);
  return { child, exited };
}

describe('the verification agent', { concurrency: 4 }, () => {
  test('offers three tools, and checks their arguments', async (t) => {
    const agent = await startAgent(t);
    assert.equal(agent.client.getServerVersion().name, 'ui-verification-mcp');
    assert.deepEqual(agent.client.getServerCapabilities(), { tools: {}, logging: {} });
    assert.deepEqual(
      agent.tools.map(({ name }) => name),
      ['verifyUI', 'getLog', 'saveScreenshot'],
    );
    for (const [name, args, message] of [
      ['constructor', {}, /Tool constructor not found$/],
      ['getLog', { id: 'a', x: 1 }, /Invalid arguments: must NOT have additional properties$/],
      ['verifyUI', { bundleName: 'a', testPlan: 'b' }, /Invalid arguments: .*'freshStart'$/],
      ['saveScreenshot', undefined, /Invalid arguments: must be object$/],
    ]) {
      await assert.rejects(agent.call(name, args), { code: -32602, message });
    }

    const save = async (dirname) =>
      (await agent.call('saveScreenshot', { id: 'a', dirname })).structuredContent.message;
    const dirname = join(agent.platform.dir, 'shots');
    assert.equal(
      await save('shots'),
      'Failed to save screenshots: Directory path must be absolute',
    );
    assert.match(await save(join(agent.program, 'x')), /^Failed to save screenshots: ENOTDIR/);
    assert.equal(await save(dirname), 'No screenshots found for the given ID, please check the ID');
    assert.ok(existsSync(dirname));
  });

  test('logs what it cannot use in three places, and answers the rest', async (t) => {
    const setting = await prepareAgent(t);
    const { status, sent, stderr } = converse(setting, [
      { id: 0, method: 'initialize', params: { protocolVersion: '2025-03-26' } },
      { method: 'notifications/initialized' },
      ...['{', 'null', { id: 1, method: 'resources/list' }, { method: 'hello' }],
      ...[{ id: null }, { id: 'srv-9' }, { method: 'notifications/cancelled' }],
      { id: 2, method: 'logging/setLevel', params: { level: 'warning' } },
      '{"quiet":1}',
      { id: 'p', method: 'ping' },
      toolCall(3, 'half \ud83d', {}),
      toolCall(4, 'getLog', { id: `\u2028${'长'.repeat(200_000)}` }),
    ]);
    assert.equal(status, 0);
    const [initialized, ...answers] = sent.filter((message) => 'id' in message);
    assert.equal(initialized.result.protocolVersion, '2025-03-26');
    assert.deepEqual(
      answers.map(({ id, result, error }) => [id, result ?? error.message]),
      [
        [2, {}],
        ['p', {}],
        [3, 'Tool half \ufffd not found'],
        [4, { content: [{ type: 'text', text: NO_LOG }], isError: false }],
      ],
    );

    const logged = stderr.split('\n').slice(0, -1);
    assert.match(logged[0], /^Failed to parse message: /);
    assert.deepEqual(logged.slice(1), [
      'Invalid message: null',
      'Unsupported request: resources/list',
      'Unsupported notification: hello',
      'Response with no id: {"id":null}',
      'Unmatched response: {"id":"srv-9"}',
      'Invalid message: {"quiet":1}',
    ]);
    assert.deepEqual(
      sent.filter(({ method }) => method === 'notifications/message').map(({ params }) => params),
      logged.slice(0, -1).map((message) => ({ level: 'info', data: { message } })),
    );
    const file = readFileSync(join(setting.logDir, 'console.log'), 'utf8');
    assert.equal(file.replace(/^\[\d{4}-[\d-]+T[\d:.]+Z\] /gm, ''), stderr);
  });

  test('outlives messages that parse, but are nested too deeply to be written again', async (t) => {
    const { status, sent, stderr } = converse(await prepareAgent(t), [
      DEEP_JSON,
      `{"id":"srv-9","result":${DEEP_JSON}}`,
      `{"id":${DEEP_JSON},"method":"ping"}`,
      { id: 'p', method: 'ping' },
    ]);
    assert.equal(status, 0);
    assert.deepEqual(
      sent.filter((message) => 'id' in message),
      [{ jsonrpc: '2.0', id: 'p', result: {} }],
    );
    const failed = 'Failed to handle message: Maximum call stack size exceeded';
    assert.deepEqual(stderr.split('\n').slice(0, -1), Array(3).fill(failed));
  });

  test('rotates its log before it passes 5 MiB', async (t) => {
    const setting = await prepareAgent(t);
    const file = (suffix) => join(setting.logDir, `console.log${suffix}`);
    const almostFull = 'x'.repeat(5 * 1024 * 1024 - 50);
    mkdirSync(setting.logDir);
    writeFileSync(file(''), almostFull);
    for (const age of ['1', '9', '10']) writeFileSync(file(`.${age}`), age);

    converse(setting, ['1', '2']);
    const read = (suffix) => readFileSync(file(suffix), 'utf8').replace(/^x*\[.*\] /, '');
    assert.deepEqual(['', '.1', '.2', '.10'].map(read), [
      ...['Invalid message: 2\n', 'Invalid message: 1\n', '1', '9'],
    ]);
    assert.ok(!existsSync(file('.11')));
  });

  test('finds its log directory, and starts only when it is run', async (t) => {
    const setting = await prepareAgent(t);
    const { env, program, platform } = setting;
    assert.ok(readFileSync(program, 'utf8').startsWith('#!/usr/bin/env node\n'));

    const link = join(platform.dir, 'link.mjs');
    symlinkSync(program, link);
    converse({ env, program: link }, ['1'], []);
    assert.ok(existsSync(join(env.TMPDIR, 'ui-verification/console.log')));

    const refused = converse({ ...setting, env: { LOG_PATH: program } }, []);
    assert.equal(refused.status, 1);
    assert.ok(refused.stderr.includes(`Log path ${program} is not a directory`));

    const user = join(platform.dir, 'user.mjs');
    writeFileSync(
      user,
      `import { verifyUI } from ${JSON.stringify(pathToFileURL(program))};
       console.log = () => {};
       verifyUI('plan', 'app', false).catch((error) => console.error(error.message));`,
    );
    const imported = converse({ ...setting, program: user }, [{ id: 1, method: 'ping' }]);
    assert.deepEqual([imported.sent, imported.stderr], [[], 'Config not initialized\n']);
  });

  test('outlasts a failing model, frees the device, and hides the API key in its own texts', async (t) => {
    const agent = await startAgent(t, { capabilities: SAMPLING });
    const { model } = agent;
    const device = agent.platform.addDevice();
    const raw = (status, body) => ({ status, body });
    const answer = (message) => `{"choices":[{"message":{"role":"assistant",${message}}}]}`;
    const deepArguments = JSON.stringify(`{"reason":${DEEP_JSON}}`);
    const deepCall = `"tool_calls":[{"type":"function","function":{"arguments":${deepArguments}}}]`;
    const typing = call('inputText', { point: [1, 1], input: model.apiKey, mode: 'append' });
    agent.platform.rule('xabo', { match: model.apiKey, exit: 1, times: 1 });
    for (const [replies, error] of [
      [{ validation: [{ status: 503 }, { status: 429 }, { status: 500 }] }, /cause: .*status 500/],
      [{ validation: [raw(401, { error: `bad ${model.apiKey}` })] }, /cause: .*bad \*\*\*/],
      [{ validation: [raw(200, `${model.apiKey} <html>`)] }, /not valid JSON: \*\*\* <html>/],
      [{ validation: [raw(200, 'null')] }, /No message in response, cause: null$/],
      [{ validation: [raw(200, `{"x":${DEEP_JSON}}`)] }, /answer is nested more than 1000 levels/],
      [{ validation: [raw(200, answer(deepCall))] }, /answer is nested more than 1000 levels/],
      [
        { validation: [raw(200, { choices: [{ message: { tool_calls: [{ type: 'x' }] } }] })] },
        /Tool call is not a function$/,
      ],
      [
        {
          validation: [review()],
          action: [wait, { status: 402 }],
          status: [verdict('completed', '')],
        },
        /status 402/,
      ],
      [{ validation: [review()], action: [typing] }, /Command failed: .* text '\*\*\*'/],
    ]) {
      for (const [role, steps] of Object.entries(replies)) model.script.add(role, ...steps);
      const result = await agent.verify();
      assert.match(result.error, /^Internal error: /);
      assert.match(result.error, error);
      assert.deepEqual(device.files(), []);
    }

    // A plan may well ask to type the key: the model's answers come through as it wrote them.
    model.script.add('validation', { status: 406 });
    model.script.addVerification({ actions: [typing], reason: `said ${model.apiKey}` });
    assert.equal((await agent.verify()).reason, `said ${model.apiKey}`);
    assert.equal(device.state().typed, model.apiKey);
    const everything = [agent.logFiles(), agent.notifications, agent.stderr];
    assert.ok(!JSON.stringify(everything).includes(model.apiKey));
  });

  test('masks no placeholder key, which would garble its texts', async (t) => {
    // A key of fewer than eight characters is a placeholder, such as local servers are given.
    const agent = await startAgent(t, { env: { UI_VERIFY_API_KEY: '1' } });
    const { model } = agent;
    model.apiKey = '1';
    agent.platform.addDevice();
    model.script.add('validation', { status: 401, body: { error: 'bad key 1' } });
    assert.match((await agent.verify()).error, /cause: .*bad key 1/);
    model.script.addVerification({ actions: [wait], reason: 'step 1 passed' });
    assert.equal((await agent.verify()).reason, 'step 1 passed');

    const started = `Starting verification with plan: ${SAMPLE_ARGUMENTS.testPlan}`;
    const { 'console.log': log, ...records } = agent.logFiles();
    assert.ok(log.includes(started), log);
    const messages = agent.notifications.flatMap(({ params }) => params.data?.message ?? []);
    assert.ok(
      messages.some((message) => message.startsWith(started)),
      messages.join('\n'),
    );
    const everything = [log, records, messages, agent.stderr];
    assert.ok(!JSON.stringify(everything).includes('***'));
  });

  test('gives up the proposal when the verdict beside it fails', async (t) => {
    const agent = await startAgent(t);
    const { model } = agent;
    agent.platform.addDevice();
    const proposal = () => model.requestsOf('action')[1];
    model.script.add('validation', review());
    model.script.add('action', wait, silence);
    model.script.add('status', () => until(proposal).then(() => ({ status: 403 })));

    assert.match((await agent.verify()).error, /status 403/);
    await until(() => proposal().ended);
  });

  test('keeps overlapping calls apart, and drops a cancelled one unanswered', async (t) => {
    const agent = await startAgent(t);
    const { model, platform } = agent;
    const [busy, other] = [platform.addDevice(), platform.addDevice()];
    const cancel = new AbortController();
    model.script.add('validation', silence);
    const cancelled = assert.rejects(agent.verify({ device: busy.id }, { signal: cancel.signal }));
    await until(() => model.requests.length > 0);
    const [mark] = busy.files();
    assert.match(mark, /^ui-verification-\d{13}-[\da-f]{8}$/);

    assert.deepEqual(await agent.verify({ device: busy.id }), {
      error: `Internal error: 检测到正在运行的验证任务（ID: ${mark}），请稍后再试`,
    });
    model.script.addVerification({ actions: [wait] });
    assert.equal((await agent.verify({ device: other.id })).success, true);
    assert.deepEqual([busy.files(), other.files()], [[mark], []]);

    cancel.abort();
    await cancelled;
    await until(() => model.requests[0].ended && agent.stderr.includes('AbortError\n'));
    assert.deepEqual(busy.files(), []);
    // An answer to the cancelled call would have come before this one, and failed the client.
    await agent.client.ping();
  });

  const dropPipes = (child) => {
    for (const stream of [child.stdout, child.stderr, child.stdin]) stream.destroy();
  };
  for (const [when, end] of [
    ['its input ends', (child) => child.stdin.end()],
    ['its host dies', dropPipes],
    ['it is terminated', (child) => child.kill()],
  ]) {
    test(`stops typing, frees the device and ends when ${when}`, async (t) => {
      const setting = await prepareAgent(t);
      const { model, platform } = setting;
      const device = platform.addDevice();
      const typing = call('inputText', { point: [1, 1], input: 'a b c', mode: 'append' });
      model.script.addVerification({ actions: [typing] });
      platform.rule('xabo', { match: "text 'b'", stallUntil: 'never' });
      const { child, exited } = beginVerification(t, setting);
      const stalled = await until(() =>
        platform.calls('xabo').find(({ args }) => args.at(-1).endsWith("text 'b'")),
      );

      end(child);
      assert.deepEqual(await exited, [0, null]);
      await until(() => !exists(stalled.pid));
      assert.equal(device.state().typed, 'a ');
      assert.match(shellLines(platform).at(-1), /^rm \S+\/ui-verification-/);
    });
  }

  test('ends even when the device no longer answers', async (t) => {
    const setting = await prepareAgent(t);
    const { model, platform } = setting;
    platform.addDevice();
    platform.rule('xabo', { match: 'shell rm', stallUntil: 'never' });
    model.script.add('validation', review({ isValid: false }));
    const { child, exited } = beginVerification(t, setting);
    const stalled = await until(() =>
      platform.calls('xabo').find(({ args }) => args.at(-1).startsWith('rm ')),
    );

    dropPipes(child);
    assert.deepEqual(await exited, [0, null]);
    await until(() => !exists(stalled.pid));
  });

  test("borrows the client's model when it has no API key", async (t) => {
    const agent = await startAgent(t, { env: { UI_VERIFY_API_KEY: '' }, capabilities: SAMPLING });
    const { script, requests } = agent.model;
    const device = agent.platform.addDevice({ app: 'running' });
    const asked = [];
    agent.client.setRequestHandler(CreateMessageRequestSchema, async ({ params }, { signal }) => {
      const role = roleOf(JSON.stringify(params.tools));
      const id = `use_${asked.push({ role, params, signal })}`;
      const { text, name, args } = await script.next(role);
      const said = text ? [{ type: 'text', text }] : [];
      const content = name ? [...said, { type: 'tool_use', id, name, input: args }] : said[0];
      return { role: 'assistant', model: 'lent', content };
    });

    script.addVerification({ actions: [call('tap', { point: [500, 500] }, '点击')] });
    assert.equal((await agent.verify()).success, true);
    assert.equal(device.state().running[0].count, 1);
    assert.deepEqual(requests, []);
    const { messages, tools, systemPrompt, ...rest } = asked.findLast(
      ({ role }) => role === 'action',
    ).params;
    assert.deepEqual(rest, {
      maxTokens: 4096,
      includeContext: 'none',
      modelPreferences: { hints: [{ name: agent.model.name }] },
    });
    assert.match(systemPrompt, /999x999/);
    assert.deepEqual(tools[0].inputSchema.required, ['point']);
    assert.equal(messages[1].content[0].mimeType, 'image/jpeg');
    const text = (words) => ({ type: 'text', text: words });
    const use = { type: 'tool_use', id: 'use_2', name: 'tap', input: { point: [500, 500] } };
    const result = { type: 'tool_result', toolUseId: 'use_2', content: [text('Action executed')] };
    assert.deepEqual(messages.slice(2, 4), [
      { role: 'assistant', content: [text('点击'), use] },
      { role: 'user', content: [result] },
    ]);

    assert.match((await agent.verify()).error, /^Internal error: MCP request failed: no reply/);

    const cancel = new AbortController();
    script.add('validation', () => cancel.abort() ?? silence());
    await assert.rejects(agent.verify({}, { signal: cancel.signal }));
    await until(() => asked.at(-1).signal.aborted);
  });
});

test('a stored log is searched and cut as asked', () => {
  const logs = (...contents) => contents.map((content) => ({ type: 'log', content }));
  resultStore.set('some', logs('one a\ntwo\n', 'three a😀'));
  resultStore.set('long', logs('x'.repeat(5001)));
  const cut = (size, tail) =>
    `(exceeded log size limit, showing last ${size} characters)...\n${tail}`;
  for (const [request, answer] of [
    [{}, 'one a\ntwo\nthree a😀'],
    [{ searchKeywords: ' a' }, 'one a\nthree a😀\n'],
    [{ searchKeywords: '' }, 'one a\ntwo\n\nthree a😀\n'],
    [{ searchKeywords: '.*' }, "The log does not contain the keyword '.*.'"],
    [{ searchKeywords: 'z', maxLogSize: 4 }, cut(4, "'z.'")],
    [{ maxLogSize: 3 }, cut(3, 'a😀')],
    [{ maxLogSize: 1 }, cut(1, '')],
    [{ maxLogSize: 0 }, cut(0, '')],
    [{ maxLogSize: -5 }, 'Please enter the correct maxLogSize'],
    [{ id: 'long' }, cut(5000, 'x'.repeat(5000))],
    [{ id: 'long', maxLogSize: -1 }, 'x'.repeat(5001)],
  ]) {
    assert.equal(getLog({ id: 'some', ...request }), answer);
  }

  for (let more = 0; more < 49; more++) resultStore.set(`id${more}`, []);
  assert.equal(getLog({ id: 'some' }), NO_LOG);
  assert.notEqual(getLog({ id: 'long' }), NO_LOG);
});
