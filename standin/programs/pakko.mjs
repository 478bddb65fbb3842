// Stand-in for the package manager: links each module's local dependencies into its zu_modules,
// and writes the lock file. It has no registry, so other dependencies are only recorded.

import { mkdirSync, rmSync, symlinkSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { begin } from './program.mjs';
import { readJson5, readProject, writeJson } from './project.mjs';

const args = await begin('pakko');
if (args[0] !== 'install') {
  console.error(`pakko ERROR: unknown command "${args.join(' ')}"`);
  process.exit(2);
}

const { modules } = readProject();
let linked = 0;
for (const module of modules) {
  for (const [name, version] of Object.entries(module.dependencies)) {
    if (!version.startsWith('file:')) continue;
    const link = join(module.dir, 'zu_modules', name);
    mkdirSync(dirname(link), { recursive: true });
    rmSync(link, { force: true });
    try {
      symlinkSync(resolve(module.dir, version.slice('file:'.length)), link);
    } catch (error) {
      // Another install of the same project may have made the link meanwhile.
      if (/** @type {NodeJS.ErrnoException} */ (error).code !== 'EEXIST') throw error;
    }
    linked++;
  }
}

/** @type {Record<string, {storePath: string}>} */
const packages = {};

/**
 * @param {string} dir
 * @param {string} kind Which list of the package file.
 */
function lock(dir, kind) {
  /** @type {Record<string, string>} */
  const declared = readJson5(join(dir, 'zu-package.json5'))[kind] ?? {};
  const entries = Object.entries(declared).map(([name, specifier]) => {
    const local =
      specifier.startsWith('file:') && relative('.', resolve(dir, specifier.slice('file:'.length)));
    const version = local ? `file:${local}` : specifier.replace(/^[\^~]/, '');
    packages[`${name}@${version}`] = { storePath: local || `zu_modules/.pakko/${name}@${version}` };
    return [name, { specifier, version }];
  });
  return [kind, Object.fromEntries(entries)];
}

const locked = [{ name: '', dir: '.' }, ...modules].map(({ name, dir }) => {
  const lists = ['dependencies', 'devDependencies', 'dynamicDependencies'].map((kind) =>
    lock(dir, kind),
  );
  return [relative('.', dir) || '.', { name, ...Object.fromEntries(lists) }];
});
writeJson('zu_modules/.pakko/lock.json5', { modules: Object.fromEntries(locked), packages });
console.log(`install completed, ${linked} package(s) linked`);
