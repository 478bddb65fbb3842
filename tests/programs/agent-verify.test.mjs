// Whole verifications, from the MCP client to the device and back.

import assert from 'node:assert/strict';
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { imageSize } from '../../scripts/sidlow-uiVerification/image.mjs';
import { SAMPLE_BUNDLE } from '../../standin/device/device.mjs';
import {
  call,
  review,
  SAMPLE_ACTIONS,
  SAMPLE_PLAN,
  summary,
  verdict,
} from '../../standin/model/script.mjs';
import { shellLines, startAgent, textsOf } from '../support/agent.mjs';

const wait = call('sleep', { duration: 1 });
const picturesOf = ({ body }) =>
  body.messages
    .filter(({ content }) => Array.isArray(content))
    .map(({ content }) => imageSize(content[0].image_url.url.split(',')[1]));
const resultsOf = ({ body }) =>
  body.messages.filter(({ role }) => role === 'tool').map(({ content }) => content);

describe('a verification', { concurrency: 4 }, () => {
  test('runs the sample plan, and leaves its log, its screenshots and its record', async (t) => {
    const agent = await startAgent(t);
    const { model, platform } = agent;
    const device = platform.addDevice({ app: 'installed' });
    model.script.addVerification();
    const progress = [];
    const onprogress = (step) => progress.push(step);

    const { id, ...result } = await agent.verify(
      { freshStart: true, sessionId: 'talk-7' },
      { onprogress },
    );
    assert.deepEqual(result, {
      success: true,
      reason: '计数已变为 1',
      successPart: '1. 启动应用\n2. 点击 Add 按钮',
      failPart: '',
    });
    assert.deepEqual(device.state().inputs, [
      ['keyEvent', 'Home'],
      ['click', '541', '1171'],
    ]);
    assert.deepEqual(
      shellLines(platform).filter((line) => line.startsWith('aa ')),
      [`aa force-stop '${SAMPLE_BUNDLE}'`, `aa start -a 'EntryAbility' -b '${SAMPLE_BUNDLE}'`],
    );
    assert.deepEqual(device.files(), []);
    assert.deepEqual(progress, [
      { progress: 1, total: 2, message: '第 1 步符合预期' },
      { progress: 2, total: 2, message: '计数已变为 1' },
    ]);

    await t.test('each role is told what has happened', () => {
      const task = `待测试应用bundleName：${SAMPLE_BUNDLE}\nfreshStart: true\n测试计划：\n${SAMPLE_PLAN}`;
      const told = (role) => textsOf(model.requestsOf(role).at(-1)).slice(1);
      const started = `执行操作：重新启动应用 ${SAMPLE_BUNDLE}，执行结果：成功`;
      const status = '当前状态：normal 原因：第 1 步符合预期';
      assert.deepEqual(told('validation'), [`用户计划：${SAMPLE_PLAN}`]);
      assert.deepEqual(told('action'), [
        ...[task, '<image>', '先启动应用', 'Action executed', '<image>', status],
        ...['点击屏幕中央的 Add 按钮', 'Action executed', '<image>'],
      ]);
      assert.deepEqual(told('status'), [
        ...[`用户计划：${task}`, '<image>', `思考：先启动应用；${started}`, '<image>'],
        ...['第 1 步符合预期', 'received'],
        ...['思考：点击屏幕中央的 Add 按钮；执行操作：单击 (500, 500)', '<image>'],
      ]);
      assert.deepEqual(told('summary'), [
        ...['<image>', `${started}，原因：先启动应用\n`, '<image>'],
        ...[`\n${status}\n执行操作：单击 (500, 500)，原因：点击屏幕中央的 Add 按钮\n`, '<image>'],
      ]);
      assert.match(
        textsOf(model.requestsOf('action')[0])[0],
        /屏幕宽高为999x999，坐标原点在左上角$/,
      );

      const chatIds = new Set(model.requests.map(({ headers }) => headers['chat-id']));
      assert.equal(chatIds.size, model.requests.length);
      for (const { headers, body } of model.requests) {
        assert.match(headers['chat-id'], /^[\da-f]{32}$/);
        assert.equal(headers['session-id'], 'talk-7');
        assert.deepEqual(Object.keys(body), ['model', 'messages', 'tools']);
      }
    });

    await t.test('its log and screenshots can be fetched', async () => {
      assert.match(await agent.text('getLog', { id }), /^.*EntryAbility created\n.*count is 1\n$/);
      const dirname = join(platform.dir, 'new/shots');
      const { structuredContent } = await agent.call('saveScreenshot', { id, dirname });
      assert.deepEqual(structuredContent, {
        filenames: [0, 1, 2].map((k) => join(dirname, `screenshot_${k}.jpeg`)),
        message: 'Screenshots saved successfully',
      });
      const pictures = structuredContent.filenames.map((path) => readFileSync(path, 'base64'));
      assert.equal(new Set(pictures).size, 3);
      assert.deepEqual(imageSize(pictures[2]), [1080, 2340]);
    });

    await t.test('it is recorded and traced under the roles that took part', () => {
      const folder = readdirSync(agent.logDir).find((name) => name !== 'console.log');
      assert.match(folder, /^sequence-log-\d{4}(-\d\d){2}T(\d\d-){3}\d{3}Z$/);
      assert.deepEqual(readdirSync(join(agent.logDir, folder)).sort(), [
        ...['history.md', 'img1.jpeg', 'img2.jpeg', 'img3.jpeg', 'log.md'],
      ]);
      const files = agent.logFiles();
      assert.match(files[`${folder}/log.md`], /count is 1/);
      const history = files[`${folder}/history.md`].replace(/\+\d+\.\d\ds/g, 'T');
      for (const block of [
        `## ManagerAgent T Call\n${SAMPLE_PLAN}\n${SAMPLE_BUNDLE}\ntrue\n`,
        '## ActionAgent T Chat Message\n\n### Content\n点击屏幕中央的 Add 按钮\n\n### Tool Call\ntap\npoint: [500,500]\n',
        '## StatusAgent T Chat Message\n\n### Tool Call\nreturnStatus\nreason: 计数已变为 1\n',
        `\`T Device startApp("${SAMPLE_BUNDLE}", true)\`\n`,
        '![img3](img3.jpeg)\n\n',
      ]) {
        assert.ok(history.includes(block), `${block}\nis missing from\n${history}`);
      }
      assert.doesNotMatch(history, /Device updateDeviceId/);

      const traced = agent.notifications
        .filter(({ method }) => method === 'notifications/tracing')
        .map(({ params: { event, toolName, innerToolUsage: inner } }) =>
          [event, toolName, inner.source, inner.toolName].join(' '),
        );
      assert.deepEqual([...new Set(traced)].sort(), [
        'tool_used verifyUI ActionAgent startApp',
        'tool_used verifyUI ActionAgent tap',
        'tool_used verifyUI InputValidationAgent get_input_validation_result',
        'tool_used verifyUI StatusAgent returnStatus',
        'tool_used verifyUI SummaryAgent get_summary_result',
      ]);
    });
  });

  test('that fails names the fault logs which are new', async (t) => {
    const agent = await startAgent(t);
    const device = agent.platform.addDevice({ app: 'running' });
    device.addFault('jscrash-before');
    const crash = () => {
      device.addFault('cppcrash-com.example.tally-1.log', 'SIGSEGV');
      device.addFault('notes.txt');
      return wait;
    };
    agent.model.script.addVerification({ actions: [crash], status: 'error', reason: '闪退' });

    const { success, reason } = await agent.verify();
    assert.equal(success, false);
    const [verdictText, path] = reason.split('。新增的faultlog已下载到：');
    assert.equal(verdictText, '闪退');
    assert.match(path, /ui-verification\/faultlogs\/faultlog-cppcrash-com_example_tally-1_log-\d+/);
    assert.equal(readFileSync(path, 'utf8'), 'SIGSEGV');
    assert.equal(textsOf(agent.model.requests.at(-1)).at(-1), '\n当前状态：error 原因：闪退\n');
    assert.equal(agent.model.requests[0].headers['session-id'], undefined);
  });

  test('performs each kind of gesture, and keeps a long press in order', async (t) => {
    const agent = await startAgent(t);
    const device = agent.platform.addDevice({ app: 'running' });
    const { script } = agent.model;
    script.add('validation', review());
    script.add(
      'action',
      call('touchUp'),
      call('touchDown', { point: [100, 200] }),
      call('tap', { point: [1, 1] }),
      call('touchUp'),
      call('doubleTap', { point: [-5, 2000] }),
      call('swipe', { endPoint: [500, 100], startPoint: [500, 900] }),
      {},
    );
    script.add('status', ...['a', 'b', 'c'].map((reason) => verdict('normal', reason)));
    script.add('status', verdict('completed', 'done'));
    script.add('summary', summary('all'));

    assert.equal((await agent.verify()).success, true);
    assert.deepEqual(device.state().inputs, [
      ['touchDown', '108', '468'],
      ['touchUp', '108', '468'],
      ['doubleClick', '1', '2340'],
      ['swipe', '541', '2108', '541', '234'],
    ]);
    const requests = agent.model.requestsOf('action');
    assert.equal(textsOf(requests[1]).at(-1), 'touchUp 操作前必须先调用 touchDown 操作');
    assert.equal(textsOf(requests[3]).at(-1), 'touchDown 操作后必须调用 touchUp 操作');
    const replayed = requests.at(-1).body.messages.filter(({ tool_calls }) => tool_calls);
    assert.deepEqual(
      replayed.map(({ content, tool_calls }) => [content, tool_calls[0].function.arguments]),
      [
        ['调用 touchDown(100, 200)', '{"point":[100,200]}'],
        ['调用 touchUp', '{}'],
        ['调用 doubleTap(-5, 2000)', '{"point":[-5,2000]}'],
        ['调用 swipe(500, 900, 500, 100)', '{"startPoint":[500,900],"endPoint":[500,100]}'],
      ],
    );
  });

  test('types any text whole, and lets nothing else run on the device', async (t) => {
    const agent = await startAgent(t);
    const device = agent.platform.addDevice();
    const attack = `x'; touch /data/local/tmp/a; '$(touch /data/local/tmp/b)`;
    device.install(attack, [attack]);
    device.set({ typed: 'old' });
    const input = `\\ '"<>&|\`~;()$#^\n\n中文*?!{a,b}%s\t😀`;
    agent.model.script.addVerification({
      actions: [
        call('startApp', { bundleName: attack, freshStart: true }),
        call('inputText', { point: [9, 9], input, mode: 'clearAndInput' }),
        call('inputText', { point: [9, 9], input: '$(id)', mode: 'append' }),
        call('sleep', { duration: 1, name: 'pressKey', keyName: ';touch /data/local/tmp/c' }),
      ],
    });

    assert.equal((await agent.verify({ bundleName: attack })).success, true);
    const { typed, foreground, inputs } = device.state();
    assert.equal(typed, `${input}$(id)`);
    assert.equal(foreground, attack);
    assert.deepEqual(inputs.slice(-6, -4), [
      ['click', '10', '21'],
      ['keyEvent', '2082'],
    ]);
    assert.deepEqual(device.files(), []);
  });

  test('tells the model when an app could not be started, and goes on', async (t) => {
    const agent = await startAgent(t);
    agent.platform.addDevice();
    // Whether grep finds its own process is a matter of timing.
    agent.platform.rule('xabo', { match: '\\| grep', exit: 1 });
    agent.model.script.addVerification({ actions: [SAMPLE_ACTIONS[0]], status: 'error' });

    const { id } = await agent.verify();
    const error = `${SAMPLE_BUNDLE} is not installed`;
    assert.deepEqual(resultsOf(agent.model.requestsOf('action')[1]), [`Action failed: ${error}`]);
    assert.ok(textsOf(agent.model.requestsOf('status')[0])[3].endsWith(`失败（${error}）`));
    assert.equal(await agent.text('getLog', { id }), 'Log is empty');
  });

  test('is refused when the plan is unfit, or the device is unfit for it', async (t) => {
    const agent = await startAgent(t);
    const devices = [
      agent.platform.addDevice({ name: 'real' }),
      agent.platform.addEmulator({ name: 'flat' }),
      agent.platform.addEmulator({ name: 'wide', deviceType: 'widefold' }),
    ];
    const needs = (type) => [review({ expectedDeviceType: type, deviceTypeReason: '要折叠' })];
    const mismatch = (type, actual) =>
      `设备类型不匹配：测试计划要求 ${type} 设备，但当前设备为 ${actual}。要折叠`;
    for (const [device, replies, reason] of [
      ['real', [review({ isValid: false, reason: '没有预期结果' })], '没有预期结果'],
      ['real', [{}, { text: '好的' }, call('nod')], '未正确调用工具进行输入校验，请重试'],
      ['real', needs('Foldable'), '当前设备不是模拟器，无法执行折叠屏的操作。要折叠'],
      ['flat', needs('Foldable'), mismatch('Foldable', '单屏设备')],
      ['wide', needs('TripleFold'), mismatch('TripleFold', 'WideFold')],
    ]) {
      agent.model.script.add('validation', ...replies);
      assert.deepEqual(await agent.verify({ device, freshStart: true }), {
        ...{ success: false, reason, successPart: '', failPart: '', id: '' },
      });
    }
    for (const device of devices)
      assert.deepEqual([device.state().inputs, device.files()], [[], []]);
  });

  test('folds a foldable emulator, and reports a fold that failed', async (t) => {
    const agent = await startAgent(t);
    const device = agent.platform.addEmulator({ deviceType: 'Foldable', app: 'running' });
    const onOldSystem = () => {
      device.set({ params: { 'const.tavi.apiversion': '25' } });
      return call('setFoldState', { state: 'open' });
    };
    const actions = [call('setFoldState', { state: 'close' }), onOldSystem];
    agent.model.script.addVerification({ actions, deviceType: 'Foldable' });

    assert.equal((await agent.verify()).success, true);
    assert.equal(device.state().foldState, 'close');
    const last = agent.model.requestsOf('action').at(-1);
    assert.deepEqual(last.body.tools[9].function.parameters.properties.state, {
      type: 'string',
      enum: ['open', 'half-open', 'close'],
      description: '折叠状态，支持：open（完全展开）、half-open（悬停/半展开）、close（闭合）',
    });
    assert.deepEqual(resultsOf(last), [
      'Action executed。折叠屏状态已切换为 close',
      'Action failed: 折叠屏操作要求 API >= 26，当前 API = 25',
    ]);
  });

  test('asks again after a bad call, and fails when the judge never makes a good one', async (t) => {
    const agent = await startAgent(t);
    const device = agent.platform.addDevice({ app: 'running' });
    const { script } = agent.model;
    const inText = '<tool_call>{"name":"tap","arguments":{"point":[500,500]}}</tool_call>';
    script.add('validation', review());
    script.add('action', call('finish'), call('tap', { point: [1] }), { text: inText }, {});
    script.add('status', call('returnStatus', '{"status"'), {}, verdict('fine', 'x'));
    script.add('summary', {}, {}, {});

    const { id, ...result } = await agent.verify();
    const reason = '内部错误：未使用工具返回结果，请重试';
    assert.deepEqual(result, { success: false, reason, successPart: '', failPart: '' });
    assert.equal(device.state().running[0].count, 1);
    assert.deepEqual(resultsOf(agent.model.requestsOf('action')[2]), [
      '未找到名为 finish 的工具定义',
      'Invalid arguments: must NOT have fewer than 2 items',
    ]);
    const third = agent.model.requestsOf('status')[2];
    assert.match(resultsOf(third)[0], /JSON/);
    assert.equal(textsOf(third).at(-1), '未使用工具返回结果，请重试');
    assert.match(await agent.text('getLog', { id }), /count is 1/);
  });

  test('that goes round in circles is warned, and fails after 100 passes', async (t) => {
    const agent = await startAgent(t);
    const device = agent.platform.addDevice({ app: 'running' });
    const { script } = agent.model;
    script.add('validation', review());
    script.add('action', ...Array(101).fill({}));
    const alike = '界面没有变化'.repeat(4);
    const reasons = ['刚开始', `${alike}1`, ...Array(98).fill(`${alike}2`)];
    script.add('status', ...reasons.map((reason) => verdict('normal', reason)));
    script.add('summary', summary('', '无进展'));

    const { success, reason, id } = await agent.verify();
    assert.equal(success, false);
    assert.match(reason, /上限（100 轮）/);
    const warned = agent.model
      .requestsOf('status')
      .map((request) => textsOf(request).at(-1).startsWith('【系统警告】'));
    assert.deepEqual(warned, [false, false, false, ...Array(97).fill(true)]);
    assert.deepEqual(picturesOf(agent.model.requests.at(-1)), [[1080, 2340]]);
    assert.match(await agent.text('getLog', { id }), /EntryAbility created/);
    assert.deepEqual(device.files(), []);
  });

  test('with a model that writes its calls as text works in the pixels of its image', async (t) => {
    const agent = await startAgent(t, { env: { UI_VERIFY_MODEL_NAME: 'Qwen2.5-VL' } });
    const device = agent.platform.addDevice({ app: 'running' });
    agent.model.script.addVerification({ actions: [call('tap', { point: [322, 700] }, '点击')] });

    assert.equal((await agent.verify()).success, true);
    assert.deepEqual(device.state().inputs, [['click', '540', '1170']]);
    const last = agent.model.requestsOf('action').at(-1);
    assert.deepEqual(Object.keys(last.body), ['model', 'messages']);
    assert.deepEqual(picturesOf(last), Array(2).fill([644, 1400]));
    assert.match(textsOf(last)[0], /\[tap, doubleTap, .*touchUp\].*### touchUp\n描述: /s);
    assert.deepEqual(textsOf(last).slice(3, 5), [
      '点击\n\n{"tool_calls":[{"id":"call_2","name":"tap","arguments":{"point":[322,700]}}]}',
      '[工具执行结果] Action executed',
    ]);
  });

  test("on the maker's own service sends the last four images, smaller", async (t) => {
    const agent = await startAgent(t, { env: { UI_VERIFY_OWN_DOMAIN: '127.0.0.1' } });
    agent.platform.addDevice();
    agent.model.script.addVerification({ actions: Array(4).fill(wait) });

    assert.equal((await agent.verify()).success, true);
    const last = agent.model.requestsOf('action').at(-1);
    assert.equal(last.body.tool_choice, 'required');
    assert.equal(textsOf(last)[2], '等待 1 ms');
    assert.deepEqual(picturesOf(last), Array(4).fill([720, 1560]));
  });

  test('keeps only the newest record folders, and works without its own', async (t) => {
    for (const [limit, kept] of [
      ['3', ['2003', '2004', 'new']],
      ['many', ['2001', '2002', '2003', '2004', 'new']],
      ['0', []],
    ]) {
      const agent = await startAgent(t, { env: { UI_VERIFY_MAX_LOG_FOLDERS: limit } });
      agent.platform.addDevice();
      for (const year of [2003, 2001, 2004, 2002]) {
        mkdirSync(join(agent.logDir, `sequence-log-${year}/inner`), { recursive: true });
      }
      writeFileSync(join(agent.logDir, 'sequence-log-1999'), 'a file');
      agent.model.script.add('validation', review({ isValid: false }));

      assert.equal((await agent.verify()).id, '');
      const left = readdirSync(agent.logDir).sort();
      assert.deepEqual(
        left.map((name) => name.replace('sequence-log-', '').replace(/.*Z$/, 'new')),
        ['console.log', '1999', ...kept],
      );
    }
  });
});
