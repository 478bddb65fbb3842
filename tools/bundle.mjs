// Bundles each program of scripts/ with its libraries into the one file that the addon embeds.

import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { buildSync } from 'esbuild';

const root = fileURLToPath(new URL('..', import.meta.url));

/** @type {{name: string, extension: 'cjs' | 'mjs'}[]} */
const programs = [
  { name: 'lsp-proxy', extension: 'cjs' },
  { name: 'clangd-wrapper', extension: 'cjs' },
  { name: 'sidlow-uiVerification', extension: 'mjs' },
];

for (const { name, extension } of programs) {
  const entry = join(root, 'scripts', name, 'main.mjs');
  if (!existsSync(entry)) continue;
  const [{ text }] = buildSync({
    absWorkingDir: root,
    entryPoints: [entry],
    bundle: true,
    platform: 'node',
    // The IDE's own node runs two of the programs, and may be older than the host's.
    target: 'node18',
    format: extension === 'cjs' ? 'cjs' : 'esm',
    charset: 'utf8',
    write: false,
  }).outputFiles;

  // An unchanged file keeps its time stamp, so that the addon is not linked again.
  const output = join(root, 'build', 'scripts', `${name}.${extension}`);
  if (existsSync(output) && readFileSync(output, 'utf8') === text) continue;
  mkdirSync(dirname(output), { recursive: true });
  writeFileSync(output, text);
}
