// Reads the dependencies that a package file declares.

import { statSync } from 'node:fs';
import { isAbsolute, join } from 'node:path';
import { asObject, isText } from '../../shared/values.mjs';
import { log } from '../log.mjs';
import { IS_WINDOWS, slashForm } from '../paths.mjs';
import { dependencyLists, isArchive, withoutFileScheme } from './dependency.mjs';
import { PACKAGE_FILE, readJson5 } from './files.mjs';

/** @param {string} spec */
const isLocal = (spec) =>
  /^(file:|\.|~\/|\/|[a-zA-Z]:)/.test(spec) || (IS_WINDOWS && spec.startsWith('\\'));

/** @param {string} path */
function isDirectory(path) {
  try {
    return statSync(path, { throwIfNoEntry: false })?.isDirectory() ?? false;
  } catch (error) {
    log.error('parser dependency path is invalid', error);
    return false;
  }
}

/**
 * @param {string} modulePath
 * @param {string} name
 * @param {string} spec
 */
function locate(modulePath, name, spec) {
  if (spec.startsWith('@param:')) return { dependencyPath: '', path: '' };
  const installed = slashForm(join(modulePath, 'zu_modules', name));
  if (!isLocal(spec)) return { dependencyPath: installed, path: '' };
  const target = withoutFileScheme(spec);
  if (isArchive(spec) || isAbsolute(target)) return { dependencyPath: installed, path: spec };
  const directory = slashForm(join(modulePath, target));
  return { dependencyPath: isDirectory(directory) ? directory : '', path: spec };
}

export class PackageJsonParser {
  #path;

  /** @param {string} directory Holds the file; not the module's own when it is a cached copy. */
  constructor(directory) {
    this.#path = join(directory, PACKAGE_FILE);
  }

  /** @param {import('./dependency.mjs').ModuleDependencyInfo} module */
  parseDependency({ modulePath }) {
    const file = readJson5(this.#path);
    return dependencyLists((kind) =>
      Object.entries(asObject(file[kind])).flatMap(([name, spec]) => {
        if (!isText(spec)) {
          log.error(`${name} package dependency value is not String ${kind}`);
          return [];
        }
        const version = spec.replace(/\s/g, '');
        return [{ name, version, storePath: '', ...locate(modulePath, name, version) }];
      }),
    );
  }
}
