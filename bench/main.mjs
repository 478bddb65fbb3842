// Measures each figure beside its floor, alternating the two, and prints medians and ratios.
// Names given as arguments choose among the figures. This is no test: it fails on no number.

import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Platform } from '../standin/platform.mjs';
import { figures } from './figures.mjs';

const dir = mkdtempSync(join(tmpdir(), 'sidlow-bench-'));
process.on('exit', () => rmSync(dir, { recursive: true, force: true, maxRetries: 10 }));

const chosen = process.argv.length > 2 ? process.argv.slice(2) : Object.keys(figures);
console.log('\n| figure | measured | floor | result | to reach | |\n|---|---|---|---|---|---|');
for (const name of chosen) {
  const platform = new Platform(mkdtempSync(join(dir, `${name}-`)));
  process.env.HOME = platform.home;
  for (const row of await figures[name](platform)) console.log(`| ${row.join(' | ')} |`);
}
