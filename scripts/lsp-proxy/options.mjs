// The command line.

import minimist from 'minimist';
import { slashForm } from './paths.mjs';

/**
 * @typedef {object} Settings
 * @property {string} projectRoot Normalised: the socket's address is made from this text.
 * @property {string} sdkPath
 * @property {string} extensionPath The directory that holds "ulo-server".
 * @property {string} indexPath
 * @property {number} [heapLimit] Of the language server, in megabytes.
 */

export const USAGE =
  'Usage: lsp-proxy <project-root> <sdk-path> <extension-path> ' +
  '[--log <path|stdout|none>] [--lsp-index <path>]';

/**
 * @param {string[]} args
 * @returns {{settings: Settings, logTarget: string} | undefined} Nothing when one is missing.
 */
export function parseOptions(args) {
  const parsed = minimist(args, {
    string: ['_', 'log', 'lsp-index', 'node_max_old_space_size'],
    alias: { l: 'log' },
  });
  const [projectRoot, sdkPath, extensionPath] = parsed._;
  if (!projectRoot || !sdkPath || !extensionPath) return undefined;

  /** @type {(name: string) => string} The last value of a repeated option counts. */
  const option = (name) => [parsed[name]].flat().at(-1) || '';
  const logTarget = option('log') || 'auto';
  const heapDigits = /^\d+/.exec(option('node_max_old_space_size'))?.[0];
  const settings = {
    projectRoot: slashForm(projectRoot),
    sdkPath,
    extensionPath,
    indexPath: option('lsp-index') || logTarget,
    heapLimit: heapDigits === undefined ? undefined : Number(heapDigits),
  };
  return { settings, logTarget };
}
