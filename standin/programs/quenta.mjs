// The little that the stand-in language server knows of Quenta: one or two rules for each pass.

/** @typedef {{line: number, character: number}} Position Both counted from 0. */
/** @typedef {{at: number, length: number, message: string}} Finding */

const ERROR = 1;
const WARNING = 2;
const HINT = 4;

const COMMENT_OR_STRING = /\/\/.*|\/\*[\s\S]*?\*\/|(["'`])(?:\\.|(?!\1)[^\\])*\1/g;
/** @type {Record<string, string>} */
const CLOSER = { '{': '}', '(': ')', '[': ']' };

/**
 * The text with its comments and the insides of its strings blanked; every offset stays.
 * @param {string} text
 */
const codeOf = (text) =>
  text.replace(COMMENT_OR_STRING, (match, quote) =>
    quote ? quote + ' '.repeat(match.length - 2) + quote : ' '.repeat(match.length),
  );

/**
 * @param {string} text
 * @param {Position} position
 */
export const offsetOf = (text, { line, character }) =>
  text.split('\n', line).reduce((sum, { length }) => sum + length + 1, character);

/**
 * @param {string} text
 * @param {number} at
 * @param {number} length Within one line.
 */
function rangeOf(text, at, length) {
  const lines = text.slice(0, at).split('\n');
  const start = { line: lines.length - 1, character: lines[lines.length - 1].length };
  return { start, end: { ...start, character: start.character + length } };
}

/**
 * @param {string} code
 * @param {RegExp} pattern
 * @param {string} message
 * @returns {Finding[]}
 */
const find = (code, pattern, message) =>
  [...code.matchAll(pattern)].map(({ index, 0: { length } }) => ({ at: index, length, message }));

/**
 * @param {string} code
 * @returns {Finding[]}
 */
function unbalanced(code) {
  const open = [];
  for (const { index: at, 0: bracket } of code.matchAll(/[{}()[\]]/g)) {
    if (bracket in CLOSER) open.push({ at, closer: CLOSER[bracket] });
    else if (open.pop()?.closer !== bracket) {
      return [{ at, length: 1, message: `Unexpected '${bracket}'.` }];
    }
  }
  return open.map(({ at, closer }) => ({ at, length: 1, message: `'${closer}' expected.` }));
}

/**
 * @param {string} text
 * @param {string[]} packages
 * @returns {Finding[]}
 */
const unknownImports = (text, packages) =>
  [...text.matchAll(/(?<=^import .* from ["'])[^."'][^"']*/gm)]
    .filter(([name]) => !packages.includes(name))
    .map(({ index: at, 0: name }) => ({
      at,
      length: name.length,
      message: `Cannot find module '${name}'.`,
    }));

/**
 * The diagnostics of the four passes, each under its type code.
 * @param {string} text
 * @param {string[] | undefined} packages What the file may import; unknown outside every module.
 * @returns {[number, object[]][]}
 */
export function check(text, packages) {
  const code = codeOf(text);
  const mistyped = find(code, /\bnumber *= *["'`]/g, 'A string is not assignable to a number.');
  /** @type {[number, number, Finding[]][]} */
  const passes = [
    [1000, ERROR, unbalanced(code)],
    [2000, ERROR, [...mistyped, ...(packages ? unknownImports(text, packages) : [])]],
    [3000, WARNING, find(code, /\bvar\b/g, "Use 'let' instead of 'var'.")],
    [3001, HINT, find(code, /\bany\b/g, "Use an explicit type instead of 'any'.")],
  ];
  return passes.map(([type, severity, findings]) => [
    type,
    findings.map(({ at, length, message }) => ({
      range: rangeOf(text, at, length),
      severity,
      source: 'ulo',
      message,
    })),
  ]);
}

/**
 * Every place of the word at a position.
 * @param {string} text
 * @param {Position} position
 */
export function occurrences(text, position) {
  const offset = offsetOf(text, position);
  const words = [...codeOf(text).matchAll(/\w+/g)];
  const word = words.find(({ index, 0: { length } }) => index <= offset && offset < index + length);
  return words
    .filter(([each]) => each === word?.[0])
    .map(({ index, 0: { length } }) => rangeOf(text, index, length))
    .map((range) => ({ range, line: text.split('\n')[range.start.line].trim() }));
}
