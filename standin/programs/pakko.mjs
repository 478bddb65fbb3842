// Stand-in for the package manager: links each module's local dependencies into its zu_modules.

import { mkdirSync, rmSync, symlinkSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { begin } from './program.mjs';
import { readProject } from './project.mjs';

const args = await begin('pakko');
if (args[0] !== 'install') {
  console.error(`pakko ERROR: unknown command "${args.join(' ')}"`);
  process.exit(2);
}

let linked = 0;
for (const module of readProject().modules) {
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
console.log(`install completed, ${linked} package(s) linked`);
