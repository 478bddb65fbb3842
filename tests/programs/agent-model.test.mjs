// How the verification agent talks to a model: retries, calls written as text, and sampling.

import assert from 'node:assert/strict';
import { once } from 'node:events';
import { createServer } from 'node:http';
import { test } from 'node:test';
import { maskKey } from '../../scripts/sidlow-uiVerification/key-mask.mjs';
import { ChatCompletionsClient } from '../../scripts/sidlow-uiVerification/model/client.mjs';
import {
  callWithResult,
  functionTool,
  toolCall,
  userMessage,
} from '../../scripts/sidlow-uiVerification/model/messages.mjs';
import { qwenChat } from '../../scripts/sidlow-uiVerification/model/qwen-chat.mjs';
import { toParams, toResponse } from '../../scripts/sidlow-uiVerification/model/sampling.mjs';
import { extractToolCallFromContent } from '../../scripts/sidlow-uiVerification/model/text-calls.mjs';
import { RETRY_LIMITS } from '../../scripts/sidlow-uiVerification/model/transport.mjs';
import { readModelSettings } from '../../scripts/sidlow-uiVerification/settings.mjs';
import { call } from '../../standin/model/script.mjs';
import { captureLog, startModel, textsOf } from '../support/agent.mjs';
import { DEEP_JSON, defer } from '../support/fixture.mjs';

const context = { signal: new AbortController().signal };
const hello = userMessage('你好');
/** A five-hundredth of the real delays. */
const QUICK = { ...RETRY_LIMITS, baseDelayMs: 1, queueDelayMs: 4, maxDelayMs: 20 };

function connect({ baseUrl, apiKey }, limits = QUICK) {
  const { create } = new ChatCompletionsClient({ baseURL: baseUrl, apiKey }, limits).chat
    .completions;
  return { create, send: (messages = [hello]) => create({ model: 'm', messages }, context) };
}

test('a failing service is tried three times, and a queue is waited out', async (t) => {
  const log = captureLog(t);
  const queue = (count) => Array(count).fill(406);
  for (const [statuses, waits] of [
    [[400], []],
    [
      [503, 429, 200],
      [2, 4],
    ],
    [
      [408, 500, 503],
      [2, 4],
    ],
    [
      [406, 406, 503, 406, 503, 200],
      [4, 8, 2, 4, 4],
    ],
    [queue(31), [4, 8, 12, 16, ...Array(26).fill(20)]],
  ]) {
    const model = await startModel(t);
    model.script.add('action', ...statuses.map((status) => ({ status })));
    log.length = 0;
    const response = await connect(model).send();
    assert.equal(response.error.message, `status ${statuses.at(-1)}`);
    assert.equal(model.requests.length, statuses.length);
    assert.deepEqual(
      log.flatMap((line) => /etrying in (\d+) ms/.exec(line)?.[1] ?? []).map(Number),
      waits,
    );
  }
});

test('a service that stalls, even after its headers, counts as timed out', async (t) => {
  const log = captureLog(t);
  const server = createServer((_, response) => response.write('{'));
  await once(server.listen(0, '127.0.0.1'), 'listening');
  defer(t, () => server.close().closeAllConnections());
  const service = { baseUrl: `http://127.0.0.1:${server.address().port}`, apiKey: 'key' };

  assert.deepEqual(await connect(service, { ...QUICK, attemptTimeoutMs: 100 }).send(), {
    error: { message: 'Request timed out after 100ms', type: 'timeout_error' },
  });
  assert.equal(log.filter((line) => line === 'Request timed out after 100 ms').length, 3);
});

test('wrong settings fail with a reason, and without the key', async (t) => {
  captureLog(t);
  const model = await startModel(t);
  const send = (settings) => connect({ ...model, ...settings }).send();
  await assert.rejects(send({ apiKey: '' }), /environment variables are not set$/);
  await assert.rejects(send({ baseUrl: 'nowhere' }), /Failed to parse URL from nowhere/);
  await assert.rejects(
    send({ apiKey: 'top\nsecret' }),
    ({ message }) => !message.includes('secret'),
  );
  assert.match((await send({ baseUrl: `${model.baseUrl}/` })).error.message, /v1\/\/chat/);

  // The answer is the service's, and comes as it was written, the key included.
  assert.equal((await send({ apiKey: 'pin' })).error.message, 'incorrect API key: Bearer pin');
  model.script.add('action', { text: `type ${model.apiKey}` });
  assert.equal((await send()).choices[0].message.content, `type ${model.apiKey}`);
});

test('a key is masked from eight characters on, once trimmed', () => {
  for (const [key, masked] of [
    ['', 'key 1234567 at 12345678'],
    ['1234567', 'key 1234567 at 12345678'],
    [' \t1234567\n', 'key 1234567 at 12345678'],
    ['12345678', 'key 1234567 at ***'],
    [' 12345678\n', 'key 1234567 at ***'],
  ]) {
    assert.equal(maskKey('key 1234567 at 12345678', key), masked, JSON.stringify(key));
  }
});

test('a setting that is set counts, even when it is empty', () => {
  const fallbacks = { RC_API_KEY: 'k', RC_BASE_URL: 'u', RC_MODEL_NAME: 'QWEN2.5' };
  assert.deepEqual(
    readModelSettings({ ...fallbacks, UI_VERIFY_API_KEY: '', UI_VERIFY_OWN_DOMAIN: '' }),
    { apiKey: '', baseURL: 'u', model: 'QWEN2.5', isQwen: true, isOwnDomain: false },
  );
});

test('the stand-in service refuses what a real one does', async (t) => {
  captureLog(t);
  const { send } = connect(await startModel(t));
  const [asking, answering] = callWithResult('', toolCall('call_1', 'tap', {}), 'done');
  const picture = { type: 'image_url', image_url: { url: 'data:image/png;base64,/9j/' } };
  for (const [messages, complaint] of [
    [[hello, answering], 'a tool message must follow its call'],
    [[asking, hello, answering], 'a call must be followed by its tool message'],
    [[{ role: 'assistant', content: null }], 'a message needs content'],
    [[userMessage([picture])], 'invalid image'],
  ]) {
    assert.equal((await send(messages)).error.message, complaint);
  }
});

test('a call is recovered from text, and its JSON repaired', (t) => {
  captureLog(t);
  const typed = (json) => `{"name":"type","arguments":{"text":"${json}"}}`;
  for (const [text, expected] of [
    [
      '想一想 {"tool_calls":[{"id":"a","name":"tap","arguments":{"x":1}}]} 完',
      ['a', 'tap', { x: 1 }],
    ],
    ['<tool_call> {"name":"tap"} </tool_call> {"name":"type"}', ['fallback', 'tap', {}]],
    ['<tool_call>x</tool_call> {"name":"tap","arguments":"[1]"}', ['fallback', 'tap', [1]]],
    ['{"tool_calls":[null],"name":"tap","id":""}', ['fallback', 'tap', {}]],
    [typed('C:\\dir\\\\x\\n'), ['fallback', 'type', { text: 'C:\\dir\\x\n' }]],
    [typed('按 "OK" 键 \\" \\d'), ['fallback', 'type', { text: '按 "OK" 键 " \\d' }]],
    [typed('}'), null],
    ['{"name":"tap"} {"name":"finish"}', null],
    ['{"name":"tap",}', null],
    ['', null],
  ]) {
    const found = extractToolCallFromContent(text, ['tap', 'type']);
    const id = found?.id.replace(/^call_(fallback)_\d+$/, '$1');
    const actual = found && [id, found.function.name, JSON.parse(found.function.arguments)];
    assert.deepEqual(actual, expected, text);
  }
});

test('a model that writes its calls as text is corrected once', async (t) => {
  captureLog(t);
  const tools = ['tap', 'swipe'].map((name) => functionTool(name, name, { type: 'object' }));
  const tapped = (x) => callWithResult('', toolCall('call_0', 'tap', { x }), 'done');
  const taps = (...xs) => [hello, ...xs.flatMap(tapped)];
  const empty = { status: 200, body: { choices: [] } };
  for (const [messages, replies, answer, lastTold] of [
    [[hello], [call('swipe'), call('tap')], 'tap', /^\[提示\] 你正在使用 swipe/],
    [[hello], [call('swipe'), call('swipe')], 'swipe', /^\[提示\]/],
    [[hello], [call('swipe'), empty], 'swipe', /^\[提示\]/],
    [taps(1), [call('swipe')], 'swipe', /^\[工具执行结果\] done$/],
    [[hello], [call('end'), call('tap')], 'tap', /工具: \[end\]。可用工具为: \[tap, swipe\]/],
    [[hello], [empty, empty, empty, { text: '没有调用' }], undefined, /你好/],
    [taps(2, 1, 1, 1, 1, 1), [call('tap')], 'tap', /^\[系统提示\] 相同操作已连续执行5次/],
    [taps(1, 2, 1, 1, 1, 1), [call('tap')], 'tap', /done/],
  ]) {
    const model = await startModel(t);
    model.script.add('action', ...replies);
    const chat = qwenChat({ model: 'm' }, connect(model).create, 1);
    const { tool_calls } = await chat(messages, tools, undefined, context);
    assert.equal(tool_calls?.[0].function.name, answer);
    assert.equal(model.requests.length, replies.length);
    assert.match(textsOf(model.requests.at(-1)).at(-1), lastTold);
  }

  const model = await startModel(t);
  const chat = qwenChat({ model: 'm' }, connect(model).create, 1);
  const text = ' 前 {"tool_calls":[{"name":"end"},{"id":"7","name":"tap"}]} 后 ';
  model.script.add('action', { text }, ...Array(4).fill(empty));
  const { content, tool_calls } = await chat([hello], tools, undefined, context);
  assert.equal(content, '前\n后');
  assert.match(tool_calls.map(({ id }) => id).join(), /^call_\d+_0$/);
  await assert.rejects(chat([hello], tools, undefined, context), /in response after retries$/);
  assert.equal(model.requests.length, 5);

  model.script.add('action', {
    text: `{"tool_calls":[{"name":"tap","arguments":{"x":${DEEP_JSON}}}]}`,
  });
  const tooDeep = /The model's answer is nested more than 1000 levels deep$/;
  await assert.rejects(chat([hello], tools, undefined, context), tooDeep);
});

test('sampling carries the options of a request, and refuses what it cannot carry', () => {
  const instructions = ['system', 'developer', 'system'].map((role, k) => ({
    role,
    content: ['a', 'b', ''][k],
  }));
  const options = { max_tokens: 9, temperature: 0, stop: 'x', tool_choice: { type: 'function' } };
  const params = toParams({ model: '', messages: instructions, ...options });
  assert.deepEqual(JSON.parse(JSON.stringify(params)), {
    ...{ messages: [], systemPrompt: 'a\n\nb', maxTokens: 9, includeContext: 'none' },
    ...{ temperature: 0, stopSequences: ['x'], toolChoice: { mode: 'required' } },
  });
  for (const [part, message] of [
    [{ type: 'image_url', image_url: { url: 'file:///a.png' } }, /non-data-URI image_url is not/],
    [{ type: 'input_audio' }, /input_audio content part is not/],
  ]) {
    assert.throws(() => toParams({ messages: [userMessage([part])] }), message);
  }
  assert.throws(() => toResponse({ content: { type: 'audio' } }), /block of type "audio"$/);
  const [choice] = toResponse({ content: [], stopReason: 'maxTokens' }).choices;
  assert.deepEqual([choice.message.content, choice.finish_reason], [null, 'length']);
});
