// Collects the diagnostics of one file, which the language server publishes in four passes.

import { asObject, isNumber, isObject, isText } from '../../shared/values.mjs';

/** @typedef {{type: unknown, text: string}} DiagnosticMessage The text is the JSON of one. */

/** The type codes of the passes. The server sends them where LSP has the document's version. */
const EXPECTED_TYPES = [1000, 2000, 3000, 3001];

/** @type {Map<unknown, string>} */
const SEVERITIES = new Map([
  [1, 'Error'],
  [2, 'Warning'],
  [3, 'Information'],
  [4, 'Hint'],
]);

/**
 * A diagnostic as people read it: its severity by name, its lines counted from 1.
 * @param {unknown} diagnostic
 */
function readableText(diagnostic) {
  if (!isObject(diagnostic)) return JSON.stringify(diagnostic);
  const { source: _, ...readable } = diagnostic;
  const { severity, range } = readable;
  if (severity !== undefined) {
    const code = isText(severity) ? Number.parseInt(severity, 10) : severity;
    readable.severity = SEVERITIES.get(code) ?? 'Unknown';
    readable.severityStr = readable.severity;
  }
  if (isObject(range)) {
    readable.range = { ...range, start: oneBased(range.start), end: oneBased(range.end) };
  }
  return JSON.stringify(readable);
}

/** @param {unknown} position */
function oneBased(position) {
  const { line } = asObject(position);
  return isNumber(line) ? { ...asObject(position), line: line + 1 } : position;
}

export class Diagnostic {
  isFromEditor = false;
  /** @type {Map<string, DiagnosticMessage>} By type and text, in the order of arrival. */
  #messages = new Map();
  #receivedTypes = new Set();

  /** @param {string} uri */
  constructor(uri) {
    this.uri = uri;
  }

  /**
   * @param {unknown} type
   * @param {unknown[]} diagnostics
   */
  addPass(type, diagnostics) {
    for (const text of diagnostics.map(readableText)) {
      this.#messages.set(`${type}:${text}`, { type, text });
    }
    this.#receivedTypes.add(type);
  }

  get isComplete() {
    return EXPECTED_TYPES.every((type) => this.#receivedTypes.has(type));
  }

  get texts() {
    return [...this.#messages.values()].map(({ text }) => text);
  }

  clear() {
    this.#messages.clear();
    this.#receivedTypes.clear();
  }
}
