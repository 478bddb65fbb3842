import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, symlinkSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { writeFile } from '../../standin/platform.mjs';
import { createPlatform, defer, projectRoot } from '../support/fixture.mjs';

const run = (cwd, program, ...args) =>
  execFileSync(program, args, { cwd, encoding: 'utf8', stdio: 'pipe' }).trim();

test("the README's host serves the tools from the packed package, in an empty folder", async (t) => {
  const { dir, project, contents } = createPlatform(t, { built: true });
  const folder = join(dir, 'host');
  const npm = (...args) => run(folder, 'npm', '--cache', join(dir, 'npm'), '--offline', ...args);
  writeFile(join(folder, 'package.json'), '{}');
  npm('install', `./${npm('pack', '--ignore-scripts', projectRoot)}`);

  const sdk = 'node_modules/@modelcontextprotocol';
  symlinkSync(join(projectRoot, sdk), join(folder, sdk));
  const readme = readFileSync(join(projectRoot, 'README.md'), 'utf8');
  writeFile(join(folder, 'host.mjs'), /```js\n(.*?)```/s.exec(readme)[1]);

  const client = new Client({ name: 'assistant', version: '1' });
  const args = [join(folder, 'host.mjs'), dir, project, contents];
  await client.connect(new StdioClientTransport({ command: process.execPath, args }));
  defer(t, () => client.close());

  assert.equal((await client.listTools()).tools.length, 10);
  const files = ['entry/src/main/vyx/pages/Index.vyx'];
  const { content } = await client.callTool({ name: 'check_vyx_files', arguments: { files } });
  assert.match(content[0].text, /Index\.vyx => no diagnostics$/);
});

test("the addon needs only the system's libraries, and exports only its entry points", {
  skip: process.platform !== 'linux',
}, () => {
  const inspect = (...command) => run(projectRoot, ...command, 'build/sidlow-mcp-server.node');
  const needed = inspect('readelf', '--dynamic').match(/(?<=NEEDED.*\[).*?(?=\.so)/g);
  assert.deepEqual(
    needed.filter((name) => !/^(libc|libm|libstdc\+\+|libgcc_s|ld-linux.*)$/.test(name)),
    [],
  );
  assert.deepEqual(inspect('nm', '--dynamic', '--defined-only').match(/\w+$/gm), [
    'napi_register_module_v1',
    'node_api_module_get_api_version_v1',
  ]);
});
