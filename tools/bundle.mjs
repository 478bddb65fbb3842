// Bundles each program of scripts/ with its libraries into one file in build/scripts/. Given a
// path, it also writes there the C++ source that embeds the bundles in the addon.

import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { buildSync } from 'esbuild';
import { root } from './shell.mjs';

/** @type {{name: string, extension: 'cjs' | 'mjs', constant: string}[]} */
const programs = [
  { name: 'lsp-proxy', extension: 'cjs', constant: 'lsp_proxy' },
  { name: 'clangd-wrapper', extension: 'cjs', constant: 'clangd_wrapper' },
  { name: 'sidlow-uiVerification', extension: 'mjs', constant: 'ui_verification' },
];

/**
 * An unchanged file keeps its time stamp, so that nothing is compiled again.
 * @param {string} path
 * @param {string} text
 */
function update(path, text) {
  if (existsSync(path) && readFileSync(path, 'utf8') === text) return;
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path, text);
}

/** @param {string} text */
function cppLiteral(text) {
  const octal = (/** @type {string} */ byte) =>
    `\\${byte.charCodeAt(0).toString(8).padStart(3, '0')}`;
  const lines = Buffer.from(text)
    .toString('latin1')
    .split(/(?<=\n)/);
  return lines.map((line) => `"${line.replace(/[^ -~]|["\\?]/g, octal)}"`).join('\n');
}

let definitions = '#include "util/embedded_scripts.hpp"\n\nusing namespace std::literals;\n';
for (const { name, extension, constant } of programs) {
  const [{ text }] = buildSync({
    absWorkingDir: root,
    entryPoints: [join(root, 'scripts', name, 'main.mjs')],
    bundle: true,
    platform: 'node',
    // The IDE's own node runs two of the programs, and may be older than the host's.
    target: 'node18',
    format: extension === 'cjs' ? 'cjs' : 'esm',
    charset: 'utf8',
    write: false,
  }).outputFiles;
  update(join(root, 'build/scripts', `${name}.${extension}`), text);
  definitions += `\nconst std::string_view sidlow::embedded::${constant} =\n${cppLiteral(text)}sv;\n`;
}
if (process.argv[2]) update(process.argv[2], definitions);
