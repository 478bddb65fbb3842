import assert from 'node:assert/strict';
import { readdirSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { call, SAMPLE_PLAN } from '../../standin/model/script.mjs';
import { startModel } from '../support/agent.mjs';
import { createPlatform, until } from '../support/fixture.mjs';
import { Host } from '../support/host.mjs';
import { childrenOf } from '../support/processes.mjs';

const ROUNDS = 6;

function kill({ pid }) {
  try {
    process.kill(pid, 'SIGKILL');
  } catch {
    // It has ended by itself meanwhile.
  }
}

test('all the tools, repeated inits and killed children leave nothing behind', async (t) => {
  const platform = createPlatform(t, { built: true });
  const device = platform.addDevice({ app: 'running' });
  const model = await startModel(t);
  const host = new Host(t, platform);

  const out = join(platform.dir, 'out');
  const calls = [
    ['build_project', { module: 'entry' }],
    ['check_vyx_files', { files: ['entry/src/main/vyx/pages/Index.vyx'] }],
    ['check_cpp_files', { files: ['entry/src/main/cpp/tally.cpp'] }],
    ['init_project_path', { project_path: platform.project }],
    ['start_app', { kest: device.id }],
    ['get_app_ui_tree', { mode: 'full', outputDirectory: out }],
    ['perform_ui_action', { actionType: 'screenshot' }],
    ['verify_ui', { testPlan: SAMPLE_PLAN }],
    ['get_ui_verification_log', { id: 'none' }],
    ['save_ui_screenshot', { id: 'none', dirname: out }],
  ];
  const init = (name, project) =>
    host.init({ project, baseUrl: model.baseUrl, apiKey: model.apiKey, model: name });
  const resources = async () => ({
    descriptors: await host.run(() => require('node:fs').readdirSync('/dev/fd').length),
    children: childrenOf(host.pid),
    files: readdirSync(host.tmp).filter((name) => name.startsWith('sidlow-')),
  });
  await init('idle', platform.home);
  const before = await resources();

  const pending = [];
  let killed = 0;
  await init(model.name);
  for (let round = 1; round <= ROUNDS; round++) {
    model.script.addVerification({ actions: [call('sleep', { duration: 1 })] });
    const promises = calls.map(([name, args]) => host.call(name, args));
    if (round % 2 === 0) promises.push(init(`a${round}`), init(`b${round}`));
    pending.push(Promise.allSettled(promises));
    // Whenever a call settles, one of the programs that the others are using dies.
    for (const promise of promises.slice(round % 3, (round % 3) + 5)) {
      await promise.catch(() => {});
      const children = childrenOf(host.pid);
      if (children.length > 0) kill(children[killed++ % children.length]);
    }
  }
  const outcomes = (await Promise.all(pending)).flat();
  const known = /^McpError|^forgel --stop-daemon/;
  assert.deepEqual(
    outcomes.filter(({ reason }) => reason && !known.test(reason.message)),
    [],
  );
  assert.ok(killed > 0);

  await init(model.name);
  assert.match((await host.call(...calls[1])).text, /no diagnostics$/);
  assert.match((await host.call(...calls[2])).text, /无诊断$/);

  await init('idle', platform.home);
  let after;
  await until(async () => {
    after = await resources();
    return JSON.stringify(after) === JSON.stringify(before);
  }).catch(() => assert.deepEqual(after, before));
  assert.doesNotMatch(host.log(), /A task ended abnormally/);
});
