// The two spellings of a path that the language server understands.

import { posix, win32 } from 'node:path';
import { pathToFileURL } from 'node:url';

export const IS_WINDOWS = process.platform === 'win32';

/** @param {boolean} windows */
const pathRules = (windows) => (windows ? win32 : posix);

/**
 * Normalised, with forward slashes and an upper-case drive letter.
 * @param {string} path
 */
export function slashForm(path, windows = IS_WINDOWS) {
  const slashed = pathRules(windows).normalize(path).replaceAll('\\', '/');
  return windows ? slashed.replace(/^[a-z]:/, (drive) => drive.toUpperCase()) : slashed;
}

/**
 * The percent-encoded URI of a path, or the text as it is when it makes none.
 * @param {string} path
 */
export function fileUri(path, windows = IS_WINDOWS) {
  try {
    const uri = pathToFileURL(pathRules(windows).resolve(path), { windows }).href;
    if (!windows) return uri;
    return uri.replace(/^file:\/\/\/([a-z]):/i, (_, drive) => `file:///${drive.toUpperCase()}%3A`);
  } catch {
    return path;
  }
}
