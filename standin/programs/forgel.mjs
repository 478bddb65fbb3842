// Stand-in for the build tool. Its packages are small JSON files that the stand-in device can
// install; native code is compiled by real CMake.

import { spawnSync } from 'node:child_process';
import { existsSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { begin } from './program.mjs';
import { readProject, writeDependencyCache, writeJson } from './project.mjs';

/** @typedef {import('./project.mjs').Module} Module */

const args = await begin('forgel');

/**
 * @param {string} message
 * @returns {never}
 */
function fail(message) {
  console.error(`> forgel \x1b[91mERROR\x1b[39m: ${message}\n> forgel BUILD FAILED`);
  process.exit(1);
}

/**
 * @param {Module} module
 * @param {string} target
 */
function assemble(module, target) {
  const kind = { shared: 'slx', kib: 'kib' }[module.type] ?? 'mox';
  const file = `${module.name}-${target}-signed.${kind}`;
  const build = join(module.dir, 'build/default');
  writeJson(join(build, 'outputs', target, file), {
    bundleName: project.bundleName,
    module: module.name,
    abilities: module.abilities,
    requires: project.modules
      .filter(({ name, type }) => type === 'shared' && name in module.dependencies)
      .map(({ name }) => name),
  });
  writeJson(join(build, `intermediates/${kind}_metadata`, target, 'output_metadata.json'), [
    { [`${kind}Name`]: file },
  ]);
}

/** @param {Module} module */
function compileNative(module) {
  const source = join(module.dir, 'src/main/cpp');
  if (!existsSync(join(source, 'CMakeLists.txt'))) return;
  const binary = join(module.dir, '.cxx/default/default/debug/native');
  const configure = ['-S', source, '-B', binary, '-GNinja', '-DCMAKE_EXPORT_COMPILE_COMMANDS=ON'];
  for (const step of [configure, ['--build', binary]]) {
    if (spawnSync('cmake', step, { stdio: 'inherit' }).status !== 0) {
      fail(`the native code of ${module.name} does not compile`);
    }
  }
}

/** The modules and targets that "-p module=a@t,b" names; all of them without it. */
function selection() {
  const named = args.find((arg) => arg.startsWith('module='))?.slice('module='.length);
  return (named?.split(',') ?? project.modules.map(({ name }) => name)).flatMap((text) => {
    const [name, target] = text.split('@');
    const module = project.modules.find((each) => each.name === name);
    if (!module) fail(`unknown module "${name}"`);
    return (target ? [target] : module.targets).map((each) => ({ module, target: each }));
  });
}

/**
 * What each task does, and to which module types.
 * @type {Record<string, {types?: string[], run: (module: Module, target: string) => void}>}
 */
const tasks = {
  assembleApp: { run: assemble },
  assembleMox: { types: ['entry', 'feature'], run: assemble },
  assembleSlx: { types: ['shared'], run: assemble },
  assembleKib: { types: ['kib'], run: assemble },
  compileNative: { run: compileNative },
  clean: { run: ({ dir }) => rmSync(join(dir, 'build'), { recursive: true, force: true }) },
};

if (args.includes('--stop-daemon')) {
  console.log('> forgel daemon stopped');
  process.exit(0);
}
if (!existsSync(process.env.BRISCA_SDK_HOME ?? '')) fail('BRISCA_SDK_HOME names no SDK');

const project = readProject();
const isValue = (/** @type {number} */ index) => ['-p', '--mode'].includes(args[index - 1]);
for (const name of args.filter((arg, index) => !arg.startsWith('-') && !isValue(index))) {
  const task = tasks[name] ?? fail(`unknown task "${name}"`);
  const chosen = selection().filter(({ module }) => task.types?.includes(module.type) ?? true);
  if (chosen.length === 0) fail(`no module has the task "${name}"`);
  for (const { module, target } of chosen) {
    task.run(module, target);
    console.log(`> forgel \x1b[32mFinished\x1b[39m :${module.name}:${target}@${name}`);
  }
}
if (args.some((arg) => arg === '--sync' || arg.startsWith('assemble'))) writeDependencyCache();
console.log('> forgel \x1b[32mBUILD SUCCESSFUL\x1b[39m');
