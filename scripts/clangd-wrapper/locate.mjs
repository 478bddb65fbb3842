// Where things are: the workspace that the client names, and clangd inside the IDE's SDK.

import { isAbsolute, posix, win32 } from 'node:path';
import { fileURLToPath } from 'node:url';

const IDE_HOME_VARIABLE = 'BRISCA_HOME';
const CLANGD_BELOW_HOME = ['sdk', 'default', 'corvane', 'native', 'llvm', 'bin', 'clangd'];

/**
 * @typedef {object} System
 * @property {NodeJS.Platform} platform
 * @property {Record<string, string | undefined>} env
 * @property {() => string} homedir
 * @property {(path: string) => boolean} pathExists
 */

/**
 * @typedef {object} InitializeParams
 * @property {{uri?: unknown}[] | null} [workspaceFolders]
 * @property {unknown} [rootUri]
 * @property {unknown} [rootPath]
 */

/** @param {unknown} uri */
function toPath(uri) {
  if (typeof uri !== 'string') return null;
  if (!uri.startsWith('file://')) return isAbsolute(uri) ? uri : null;
  try {
    return fileURLToPath(uri);
  } catch {
    return null;
  }
}

/** @param {unknown} params Of the "initialize" request. */
export function findWorkspaceRoot(params) {
  const { workspaceFolders, rootUri, rootPath } = /** @type {InitializeParams} */ (params ?? {});
  return (
    toPath(workspaceFolders?.[0]?.uri) ??
    toPath(rootUri) ??
    (typeof rootPath === 'string' && rootPath !== '' ? rootPath : null)
  );
}

/** @param {NodeJS.Platform} platform */
const pathRules = (platform) => (platform === 'win32' ? win32 : posix);

/**
 * @param {string} value
 * @param {NodeJS.Platform} platform
 */
function configuredHomes(value, platform) {
  const path = pathRules(platform);
  const home = path.normalize(value);
  const isBundle = platform === 'darwin' && path.extname(home) === '.app';
  return isBundle ? [home, path.join(home, 'Contents')] : [home];
}

/** @param {System} system */
function defaultHomes({ platform, env, homedir }) {
  switch (platform) {
    case 'darwin':
      return ['/Applications', posix.join(homedir(), 'Applications')].flatMap((dir) => [
        posix.join(dir, 'Brisca-Studio.app', 'Contents'),
        posix.join(dir, 'Brisca Studio.app', 'Contents'),
      ]);
    case 'win32':
      return [
        [env.ProgramFiles, 'Brisca Studio'],
        [env.ProgramFiles, 'Tarrow\\Brisca Studio'],
        [env.LOCALAPPDATA, 'Programs\\Brisca Studio'],
      ].flatMap(([dir, below = '']) => (dir ? [win32.join(dir, below)] : []));
    case 'linux':
      return ['/opt/brisca-studio', '/opt/Brisca-Studio', '/usr/local/brisca-studio'];
    default:
      return [];
  }
}

/**
 * The path of clangd. Throws an error that lists the places tried.
 * @param {System} system
 */
export function findClangd(system) {
  const { platform, env, pathExists } = system;
  const configured = env[IDE_HOME_VARIABLE];
  const homes = configured ? configuredHomes(configured, platform) : defaultHomes(system);
  const suffix = platform === 'win32' ? '.exe' : '';
  const candidates = homes.map(
    (home) => pathRules(platform).join(home, ...CLANGD_BELOW_HOME) + suffix,
  );
  const clangd = candidates.find((candidate) => pathExists(candidate));
  if (clangd) return clangd;

  const problem = configured
    ? `is set to "${configured}", but clangd was not found`
    : `is not set and clangd could not be located for platform "${platform}"`;
  const checked = candidates.map((candidate) => `"${candidate}"`).join(', ') || 'no candidates';
  throw new Error(`${IDE_HOME_VARIABLE} ${problem}. Checked: ${checked}`);
}
