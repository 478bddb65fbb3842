// The figures. Each takes a fresh stand-in platform, and gives rows of the table. Every answer is
// checked, since a call that fails may well be quick.

import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { on } from 'node:events';
import { readFileSync, statSync } from 'node:fs';
import { stat } from 'node:fs/promises';
import { join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { promisify } from 'node:util';
import { callTool, init } from '../index.js';
import { encodeFrame, FrameReader } from '../scripts/shared/lsp-frame.mjs';
import { writeFile } from '../standin/platform.mjs';
import { alternate, compare, mb, row, timeRow, times } from './measure.mjs';

const run = promisify(execFile);
const packageRoot = fileURLToPath(new URL('..', import.meta.url));

/** Runs a script in a new node process. It may fill `sample` with numbers of its own. */
async function inNewProcess(script) {
  const report = `console.log(JSON.stringify({...sample, peak: process.resourceUsage().maxRSS * 1024}))`;
  const source = `const sample = {}; (async () => { ${script}; ${report}; })()`;
  // Settings such as NODE_EXTRA_CA_CERTS would slow the start of both, and flatter the ratio.
  const env = { PATH: process.env.PATH, HOME: process.env.HOME };
  const start = performance.now();
  const { stdout } = await run(process.execPath, ['-e', source], { env });
  return { ms: performance.now() - start, ...JSON.parse(stdout) };
}

const loadAndInit = (...values) => `
  const addon = require(${JSON.stringify(packageRoot)});
  await addon.init(...${JSON.stringify(values)})`;

async function startup({ dir, home, contents }) {
  const [figure, floor] = await alternate(
    60,
    () => inNewProcess(`${loadAndInit(dir, home, contents)}; addon.listTools()`),
    () => inNewProcess(''),
  );
  return [
    timeRow('load, `init` and `listTools` in a new process', [figure, floor], 1.25),
    row('its peak memory', mb(figure.peak), mb(floor.peak), figure.peak - floor.peak, 10e6, mb),
  ];
}

async function refusal({ dir, home, contents }) {
  await init(dir, home, contents);
  const refused = () => callTool('build_project', '{"clean":"yes"}').catch((error) => error);
  assert.match((await refused()).message, /^Invalid args/);
  const sampling = { rounds: 41, batch: 500 };
  return [
    await compare('a call refused for its arguments', 1.5, sampling, refused, () => stat(dir)),
  ];
}

/** Puts shell scripts in place of the stand-ins, whose start would drown what is measured. */
async function useQuickConnector({ dir, project, contents, xabo }, pause) {
  const emulator = join(contents, 'tools/emulator/Emulator');
  const answers = 'case "$*" in list*) echo SERIAL ;; *param*) echo Phone ;; *) echo done ;; esac';
  writeFile(xabo, `#!/bin/sh\n${pause}\n${answers}\n`);
  writeFile(emulator, '#!/bin/sh\n');
  await init(dir, project, contents);
  return emulator;
}

async function clickThroughAddon() {
  const answer = await callTool('perform_ui_action', '{"actionType":"click","x":1,"y":2}');
  assert.ok(answer.includes('\\"success\\":true'), answer);
}

async function click(platform) {
  const emulator = await useQuickConnector(platform, '');
  const shell = (...words) => run(platform.xabo, ['-t', 'SERIAL', 'shell', ...words]);
  const clickFromNode = async () => {
    await run(platform.xabo, ['list', 'targets']);
    await shell('param', 'get', 'const.product.name');
    await shell('param', 'get', 'const.product.name');
    await run(emulator, ['-list']);
    await shell('uitest', 'uiInput', 'click', '1', '2');
  };
  const sampling = { rounds: 41, batch: 5 };
  return [await compare('a click', 0.75, sampling, clickThroughAddon, clickFromNode)];
}

async function manyClicks(platform) {
  await useQuickConnector(platform, 'sleep 0.2');
  const many = () => Promise.all(Array.from({ length: 64 }, clickThroughAddon));
  const name = '64 clicks at once, 200 ms a command';
  return [await compare(name, 1.25, { rounds: 5 }, many, clickThroughAddon)];
}

async function startClangd({ clangd, project }) {
  const database = `--compile-commands-dir=${join(project, '.idea/.brisca/cxx')}`;
  const child = spawn(clangd, [database], { cwd: project, stdio: ['pipe', 'pipe', 'ignore'] });
  const chunks = on(child.stdout, 'data');
  const reader = new FrameReader();
  const send = (message) =>
    child.stdin.write(encodeFrame(JSON.stringify({ jsonrpc: '2.0', ...message })));
  const receive = async (isWanted) => {
    for (;;) {
      const frames = [...reader.read((await chunks.next()).value[0])];
      if (frames.some(({ body }) => isWanted(JSON.parse(body)))) return;
    }
  };
  const rootUri = pathToFileURL(project).href;
  send({ id: 1, method: 'initialize', params: { processId: null, rootUri, capabilities: {} } });
  await receive(({ id }) => id === 1);
  send({ method: 'initialized', params: {} });
  return { child, send, receive };
}

async function warmCheck(platform) {
  const file = join(platform.project, 'entry/src/main/cpp/tally.cpp');
  await init(platform.dir, platform.project, platform.contents);
  const check = async () =>
    assert.match(await callTool('check_cpp_files', JSON.stringify({ files: [file] })), /无诊断/);
  await check();

  const { child, send, receive } = await startClangd(platform);
  const uri = pathToFileURL(file).href;
  const textDocument = { uri, languageId: 'cpp', version: 1, text: readFileSync(file, 'utf8') };
  const straight = async () => {
    send({ method: 'textDocument/didOpen', params: { textDocument } });
    await receive(({ params }) => params?.version === 1);
    send({ method: 'textDocument/didClose', params: { textDocument: { uri } } });
  };
  const result = await compare('a warm `check_cpp_files`', 1.25, { rounds: 201 }, check, straight);
  child.kill();
  return [result];
}

async function buildOutput(platform) {
  const { dir, project, contents } = platform;
  const log = join(dir, 'build.log');
  const build = (line, megabytes) => async () => {
    const repeat = (megabytes * 1e6) / line.length;
    // A failing build, so that the language server's start is not measured with it.
    platform.rule('forgel', { stdout: line, encoding: 'latin1', repeat, exit: 1 });
    const sample = await inNewProcess(`${loadAndInit(dir, project, contents)};
      const start = performance.now();
      await addon.callTool('build_project', ${JSON.stringify(JSON.stringify({ log_path: log }))});
      sample.ms = performance.now() - start`);
    const transcript = statSync(log).size;
    assert.ok(transcript > megabytes * 1e6);
    return { ...sample, transcript };
  };

  const rows = [];
  for (const [kind, piece] of [
    ['UTF-8', 'ok \xe4\xb8\xad '],
    ['not UTF-8', 'ok \xff\xfe\xd6 '],
  ]) {
    const line = `${piece.repeat(7)}\n`;
    const [large, small] = await alternate(3, build(line, 50), build(line, 5));
    const growth = (large.peak - small.peak) / (large.transcript - small.transcript);
    rows.push(
      timeRow(`a build with 50 MB of output, ${kind}`, [large, small], 11),
      row('its peak memory, per transcript', mb(large.peak), mb(small.peak), growth, 4, times),
    );
  }
  return rows;
}

export const figures = { startup, refusal, click, warmCheck, buildOutput, manyClicks };
