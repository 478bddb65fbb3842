// Loads the addon as a host does, and takes a copy of the sample project through all ten tools on
// the stand-in platform. A wrong answer ends the tour with a failure status.

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { callTool, init, listTools, stop } from '../index.js';
import { socketAddress } from '../scripts/lsp-proxy/sharing/socket.mjs';
import { SAMPLE_PLAN } from '../standin/model/script.mjs';
import { ModelServer } from '../standin/model/server.mjs';
import { Platform } from '../standin/platform.mjs';

const INTRODUCTION = `
The addon, its three programs, clangd and CMake are real. The IDE install, the build tool, the
package manager, the Quenta language server, the device connector, the emulator and the vision
model are stand-ins from standin/: the model, for one, only plays back a script.`;

const platform = new Platform(mkdtempSync(join(tmpdir(), 'sidlow-demo-')));
process.env.HOME = platform.home;
process.on('SIGINT', () => process.exit(130));
process.on('exit', () => {
  rmSync(platform.dir, { recursive: true, force: true, maxRetries: 10 });
  rmSync(socketAddress(platform.project), { force: true });
});

const emulator = platform.addEmulator({ name: 'Demo Phone', connected: false });
const model = await ModelServer.start();
const unused = new Set();

const heading = (text) => console.log(`\n## ${text}`);

function show(prefix, text) {
  const lines = text.replaceAll(platform.dir, '<demo>').trim().split('\n');
  console.log(lines.map((line) => `${prefix}${line}`.trimEnd()).join('\n'));
}

/** Calls a tool, prints the call and its answer, and checks the answer. */
async function call(name, args, expected, { fails = false } = {}) {
  show('\n> ', `${name} ${JSON.stringify(args)}`);
  const { content, isError = false } = JSON.parse(await callTool(name, JSON.stringify(args)));
  const [{ text }] = content;
  show(isError ? '  ! ' : '  | ', text);
  assert.equal(isError, fails, `${name}: "isError"`);
  assert.match(text, expected);
  unused.delete(name);
  return text;
}

/** Checks a file with a mistake in it, and again with the mistake undone. */
async function findMistake(tool, file, [right, wrong], complaint, allClear) {
  const path = join(platform.project, file);
  const source = readFileSync(path, 'utf8');
  console.log(`\nWriting "${wrong}" for "${right}" in ${file}`);
  writeFileSync(path, source.replace(right, wrong));
  await call(tool, { files: [file] }, complaint);
  console.log('\nUndoing that');
  writeFileSync(path, source);
  await call(tool, { files: [file] }, allClear);
}

async function tour() {
  heading('Start the service');
  await init(
    platform.dir,
    platform.home,
    platform.contents,
    model.baseUrl,
    model.apiKey,
    model.name,
  );
  for (const { name } of JSON.parse(listTools())) unused.add(name);
  console.log(`\nTools: ${[...unused].join(', ')}`);
  assert.equal(unused.size, 10);
  await call('init_project_path', { project_path: platform.project }, /^成功/);

  heading('Build');
  await call('build_project', { module: 'entry@default' }, /exit code 0/);

  heading('Find a Quenta error and a C++ error');
  const [page, native] = ['entry/src/main/vyx/pages/Index.vyx', 'entry/src/main/cpp/tally.cpp'];
  await findMistake('check_vyx_files', page, ['= 0', "= '0'"], /Error/, /no diagnostics/);
  await findMistake('check_cpp_files', native, ['+ step', '+ steps'], /'steps'/, /无诊断/);

  heading('Start the emulator and the app');
  await call('start_app', {}, /未运行的模拟器.*\n {2}- Demo Phone/);
  await call('start_app', { kest: 'Demo Phone' }, /started successfully on emulator/);

  heading('Look at the UI, tap the button, and look again');
  const look = async (mode, label) => {
    const outputDirectory = join(platform.dir, 'dumps');
    const file = await call('get_app_ui_tree', { mode, outputDirectory }, /_dump_tally_/);
    assert.ok(readFileSync(file, 'utf8').includes(label), `${file} shows "${label}"`);
    console.log(`\nThat file shows "${label}"`);
  };
  await look('simple', 'Count: 0');
  const { width, height } = emulator.state();
  const tap = { actionType: 'click', x: Math.round(width / 2), y: Math.round(height / 2) };
  await call('perform_ui_action', tap, /"success":true/);
  await look('full', 'Count: 1');

  heading('Verify a test plan');
  model.script.addVerification();
  const { id } = JSON.parse(await call('verify_ui', { testPlan: SAMPLE_PLAN }, /"success": ?true/));
  await call('get_ui_verification_log', { id }, /count is 1/);
  const dirname = join(platform.dir, 'steps');
  await call('save_ui_screenshot', { id, dirname }, /"filenames"/);
  assert.ok(readdirSync(dirname).length > 0);

  assert.equal(await stop(), 'stop success');
  assert.deepEqual([...unused], []);
}

/** Replacing the service ends its programs; the emulator has to be switched off. */
async function endEverything() {
  await model.close();
  emulator.set({ connected: false });
  await init(platform.dir, platform.home, platform.install);
  while (spawnSync('pgrep', ['-P', `${process.pid}`]).status === 0) await sleep(50);
}

console.log(INTRODUCTION);
try {
  await tour();
} finally {
  await endEverything();
}
console.log('\nAll ten tools answered as they should, and nothing is left running.');
