import assert from 'node:assert/strict';
import { test } from 'node:test';
import { startHost } from '../support/host.mjs';

test('the catalogue lists ten tools, each with the schema of its request', async (t) => {
  const { host } = await startHost(t);
  const text = await host.invoke('listTools');
  const tools = JSON.parse(text);
  assert.equal(text, JSON.stringify(tools));
  assert.deepEqual(
    tools.map(({ name, inputSchema: { title, properties, required } }) =>
      [name, title, Object.keys(properties).length, ...(required ?? ['-'])].join(' '),
    ),
    [
      'build_project BuildProjectRequest 6 -',
      'check_vyx_files CheckVyxFilesRequest 1 files',
      'check_cpp_files CheckCppFilesRequest 1 files',
      'perform_ui_action UiActionRequest 14 actionType',
      'start_app StartAppRequest 4 -',
      'get_app_ui_tree UiDumpRequest 3 mode outputDirectory',
      'verify_ui VerifyUIRequest 4 testPlan',
      'get_ui_verification_log GetLogRequest 3 id',
      'save_ui_screenshot SaveScreenshotRequest 2 id dirname',
      'init_project_path InitProjectPathRequest 1 project_path',
    ],
  );

  const schema = (name) => tools.find((tool) => tool.name === name).inputSchema;
  const shape = (value) =>
    JSON.stringify(value, (key, each) => (key === 'description' ? each.length > 0 : each));
  const described = '"description":true';
  assert.equal(
    shape(schema('get_app_ui_tree')),
    `{"$defs":{"UiDumpMode":{"oneOf":[{"const":"simple",${described},"type":"string"},` +
      `{"const":"full",${described},"type":"string"}]}},"properties":{` +
      `"kest":{${described},"nullable":true,"type":"string"},` +
      `"mode":{"$ref":"#/$defs/UiDumpMode",${described}},` +
      `"outputDirectory":{${described},"type":"string"}},` +
      '"required":["mode","outputDirectory"],"title":"UiDumpRequest","type":"object"}',
  );
  for (const [tool, field, expected] of [
    ['build_project', 'clean', `{${described},"nullable":true,"type":"boolean"}`],
    ['verify_ui', 'freshStart', `{"default":false,${described},"type":"boolean"}`],
    ['check_cpp_files', 'files', `{${described},"items":{"type":"string"},"type":"array"}`],
    ['perform_ui_action', 'x', `{${described},"format":"int32","nullable":true,"type":"integer"}`],
  ]) {
    assert.equal(shape(schema(tool).properties[field]), expected);
  }
});

/** For each tool: argument texts, and the reason for which each is refused. */
const refusals = {
  build_project: [
    ['null', 'invalid type: null, expected struct BuildProjectRequest'],
    ['true', 'invalid type: boolean `true`, expected struct BuildProjectRequest'],
    [
      String.raw`{"clean":"中\"\\\n\u0000\u001b"}`,
      String.raw`invalid type: string "中\"\\\n\0\u{1b}", expected a boolean`,
    ],
  ],
  init_project_path: [
    ['{"Project_Path":"/p"}', 'missing field `project_path`'],
    ['{"project_path":"/p","project_path":null}', 'invalid type: null, expected a string'],
    ['[]', 'invalid length 0, expected struct InitProjectPathRequest with 1 element'],
    ['["/a","/b"]', 'invalid length 2, expected fewer elements in array'],
  ],
  check_cpp_files: [
    ['{"files":{}}', 'invalid type: map, expected a sequence'],
    ['{"files":["a",3]}', 'invalid type: integer `3`, expected a string'],
  ],
  get_app_ui_tree: [
    ['{}', 'missing field `mode`'],
    ['{"mode":{"full":null},"other":[]}', 'missing field `outputDirectory`'],
    ['["full","/out"]', 'invalid length 2, expected struct UiDumpRequest with 3 elements'],
    ['{"mode":"Simple"}', 'unknown variant `Simple`, expected `simple` or `full`'],
    ['{"mode":{"full":1}}', 'invalid type: integer `1`, expected unit'],
    ['{"mode":{}}', 'invalid value: map, expected map with a single key'],
    ['{"mode":[]}', 'invalid type: sequence, expected string or map'],
  ],
  perform_ui_action: [
    ['{"x":"1","actionType":2}', 'invalid type: integer `2`, expected a string'],
    ['{"x":-2147483648,"y":2147483647,"text":null}', 'missing field `actionType`'],
    ['{"x":2147483648}', 'invalid value: integer `2147483648`, expected i32'],
    ['{"x":-2147483649}', 'invalid value: integer `-2147483649`, expected i32'],
    ['{"x":18446744073709551615}', 'invalid value: integer `18446744073709551615`, expected i32'],
    ['{"x":5.0}', 'invalid type: floating point `5.0`, expected i32'],
    ['{"x":100000000000000000000}', 'invalid type: floating point `1e20`, expected i32'],
    ['{"x":1e-7}', 'invalid type: floating point `1e-7`, expected i32'],
  ],
  verify_ui: [
    ['{"testPlan":"p","freshStart":null}', 'invalid type: null, expected a boolean'],
    ['{"testPlan":"p","sessionId":1}', 'invalid type: integer `1`, expected a string'],
    ['[null,null,"p"]', 'invalid length 3, expected struct VerifyUIRequest with 5 elements'],
  ],
};

test('arguments that do not fit a request are refused with the reason', async (t) => {
  const { host } = await startHost(t);
  for (const [tool, cases] of Object.entries(refusals)) {
    for (const [text, reason] of cases) {
      await assert.rejects(host.invoke('callTool', tool, text), {
        message: `Invalid args: ${reason}`,
      });
    }
  }
});

test('arguments may come by position, without a last one that has a default', async (t) => {
  const { host, platform } = await startHost(t, { project: '/no/such/project' });
  await assert.rejects(host.call('verify_ui', [null, null, 'plan', null]), /path does not exist/);
  assert.match((await host.call('init_project_path', [platform.project])).text, /^成功/);
});

test('any text as arguments gets an answer, and the host lives', async (t) => {
  const { host } = await startHost(t);
  const refusal = (name, text) =>
    host.invoke('callTool', name, text).catch(({ message }) => message);
  const huge = 'x'.repeat(20e6);

  for (const text of [
    '',
    '{',
    '[1e999]',
    '{}\0',
    '"\\ud800"',
    '['.repeat(200_000),
    `{"a":"${huge}`,
  ]) {
    assert.match(await refusal('unknown', text), /^Invalid JSON: .{1,200} at line 1 column \d+$/);
  }
  assert.equal(await refusal('Build_Project\ud800', '{}'), 'Unknown tool: Build_Project�');
  const deep = `${'['.repeat(4000)}${']'.repeat(4000)}`;
  assert.equal(
    await refusal('check_cpp_files', `{"a":${deep},"b":"${huge}"}`),
    'Invalid args: missing field `files`',
  );
  const { text } = await host.call('check_cpp_files', { files: [huge] });
  assert.ok(text === `文件不存在: ${huge}`);
});
