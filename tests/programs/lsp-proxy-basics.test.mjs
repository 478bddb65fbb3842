// The proxy's command line, its spellings of paths and its log.

import assert from 'node:assert/strict';
import { readdirSync, readFileSync, rmSync, utimesSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { log } from '../../scripts/lsp-proxy/log.mjs';
import { LogFile } from '../../scripts/lsp-proxy/log-file.mjs';
import { parseOptions } from '../../scripts/lsp-proxy/options.mjs';
import { fileUri, slashForm } from '../../scripts/lsp-proxy/paths.mjs';
import { socketAddress } from '../../scripts/lsp-proxy/sharing/socket.mjs';
import { writeFile } from '../../standin/platform.mjs';
import { scratchDir } from '../support/fixture.mjs';

const contents = (dir) =>
  Object.fromEntries(readdirSync(dir).map((name) => [name, readFileSync(join(dir, name), 'utf8')]));

test('options have their defaults, and are read as texts', () => {
  const heap = '--node_max_old_space_size';
  for (const [args, ...expected] of [
    [[], 'auto', 'auto', undefined],
    [['-l', '007', heap, '64k'], '007', '007', 64],
    [[heap, '', '--log', 'none', '--lsp-index', '1e3'], 'none', '1e3', undefined],
    [[heap, 'x64', '--log', 'a', '--log', 'b'], 'b', 'b', undefined],
  ]) {
    const { settings, logTarget } = parseOptions(['/a//b/../c', '010', 'ext', ...args]);
    assert.deepEqual([settings.projectRoot, settings.sdkPath], ['/a/c', '010']);
    assert.deepEqual([logTarget, settings.indexPath, settings.heapLimit], expected);
  }
});

test('a URI names the resolved path, and Windows has its own spellings', () => {
  assert.equal(fileUri('/work/x/../my app/'), 'file:///work/my%20app');
  assert.equal(slashForm('c:\\work\\x\\..\\app', true), 'C:/work/app');
  assert.equal(fileUri('c:\\my work\\a#.vyx', true), 'file:///C%3A/my%20work/a%23.vyx');
  assert.match(socketAddress('C:/work/app', true), /^\\\\\.\\pipe\\[0-9a-f]{12}_stdio$/);
});

test('a record carries the time in Shanghai and its level', (t) => {
  t.mock.timers.enable({ apis: ['Date'], now: Date.UTC(2030, 11, 31, 16, 4, 5, 6) });
  const dir = join(scratchDir(t), 'new/logs');
  log.open(dir);
  log.debug('%s of %d', 'one', 2);
  assert.deepEqual(contents(dir), {
    'proxy-lsp.log': '[2031-01-01 00:04:05.006] [server-proxy/DEBUG] one of 2\n',
  });
});

test('the log is rotated by size, counting what was there, and by day', (t) => {
  t.mock.timers.enable({ apis: ['Date'], now: new Date(2030, 0, 9, 12) });
  const dir = scratchDir(t);
  writeFile(join(dir, 'proxy-lsp.log'), '..');
  const file = new LogFile(dir, 3);
  file.write('a');
  assert.equal(contents(dir)['proxy-lsp-2030-01-09.log.1'], '..a');
  for (const line of ['bbb', '中', 'ddd', 'eee', 'f']) file.write(line);
  assert.deepEqual(contents(dir), {
    'proxy-lsp.log': 'f',
    'proxy-lsp-2030-01-09.log.1': 'eee',
    'proxy-lsp-2030-01-09.log.2': 'ddd',
    'proxy-lsp-2030-01-09.log.3': '中',
    'proxy-lsp-2030-01-09.log.4': 'bbb',
  });

  for (const name of ['proxy-lsp-2029-12-31.log.1', 'not-ours.log']) {
    writeFile(join(dir, name), '');
    utimesSync(join(dir, name), 0, 0);
  }
  t.mock.timers.tick(24 * 60 * 60 * 1000);
  file.write('g');
  const files = contents(dir);
  assert.equal(files['proxy-lsp-2030-01-10.log.1'], 'fg');
  assert.ok('not-ours.log' in files && 'proxy-lsp-2030-01-09.log.4' in files);
  assert.ok(!('proxy-lsp-2029-12-31.log.1' in files));
});

test('records are dropped until the log can be opened', (t) => {
  const dir = join(scratchDir(t), 'logs');
  writeFile(dir, 'a file is in the way');
  const file = new LogFile(dir);
  file.write('lost');
  rmSync(dir);
  file.write('kept');
  assert.deepEqual(contents(dir), { 'proxy-lsp.log': 'kept' });
});
