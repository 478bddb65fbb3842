// Turns text into the input commands that type it.

import { quote } from './connector.mjs';

/** @import { InputMode } from '../history.mjs' */

const SHIFT = 2047;
const SELECT_ALL = [2072, 2017];
const DELETE = 2071;
const MOVE_TO_END = 2082;
const NEW_LINE = 2054;

/** The characters that are pressed as keys, never sent as text. */
const KEYS = new Map([
  ['\n', [NEW_LINE]],
  ['\\', [2061]],
  [' ', [2050]],
  ["'", [2063]],
  ['"', [SHIFT, 2063]],
  ['<', [SHIFT, 2043]],
  ['>', [SHIFT, 2044]],
  ['&', [SHIFT, 2007]],
  ['|', [SHIFT, 2061]],
  ['`', [2056]],
  ['~', [SHIFT, 2056]],
  [';', [2062]],
  ['(', [SHIFT, 2009]],
  [')', [SHIFT, 2000]],
  ['$', [SHIFT, 2004]],
  ['#', [SHIFT, 2003]],
  ['^', [SHIFT, 2006]],
]);
const KEY_CHARACTER = new RegExp(`([${[...KEYS.keys()].map((key) => `\\${key}`).join('')}])`);

/** @param {(number | string)[]} keys Pressed together. */
export const keyEvent = (...keys) => `uitest uiInput keyEvent ${keys.join(' ')}`;

/**
 * The commands that put text into the field which has the focus.
 * @param {string} text
 * @param {InputMode} mode
 */
export function typingCommands(text, mode) {
  const preparation =
    mode === 'append' ? [keyEvent(MOVE_TO_END)] : [keyEvent(...SELECT_ALL), keyEvent(DELETE)];
  const pieces = text.split(KEY_CHARACTER).filter(Boolean);
  return preparation.concat(
    pieces.map((piece) => {
      const keys = KEYS.get(piece);
      return keys ? keyEvent(...keys) : `uitest uiInput text ${quote(piece)}`;
    }),
  );
}
