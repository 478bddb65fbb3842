// Stand-in for the language server. It checks the text that it is sent, never the file on disk.
//
// Its start is recorded as a call of 'ulo-server', with node's options among the arguments. Each
// message is a call of 'ulo-message' with its method and its JSON, so a rule can strike at any of
// them; while a rule stalls, the server is hung and reads nothing.

import { existsSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { encodeFrame, FrameReader } from '../../scripts/shared/lsp-frame.mjs';
import { begin } from './program.mjs';
import { check, occurrences, offsetOf } from './quenta.mjs';

/** @typedef {{modulePath: string, dependencies: Record<string, {type?: string}>}} Dependencies */

/** @type {Map<string, string>} The text of each open file, by URI. */
const documents = new Map();
/** @type {Map<string, string[]>} The packages that each module may import, by its directory. */
const packages = new Map();

/** @param {object} message */
const send = (message) =>
  process.stdout.write(encodeFrame(JSON.stringify({ jsonrpc: '2.0', ...message })));

/** @type {(method: string, params: unknown) => boolean} */
const notify = (method, params) => send({ method, params });

/** @param {Dependencies} module */
function learn({ modulePath, dependencies }) {
  if (!existsSync(modulePath)) console.error(`no module at ${modulePath}`);
  const names = Object.keys(dependencies).filter((name) => dependencies[name].type !== 'delete');
  packages.set(modulePath, names);
}

/**
 * @param {string} uri
 * @param {string} text
 */
function publish(uri, text) {
  documents.set(uri, text);
  const path = fileURLToPath(uri);
  const importable = [...packages].find(([dir]) => path.startsWith(`${dir}/`))?.[1];
  for (const [version, diagnostics] of check(text, importable)) {
    notify('textDocument/publishDiagnostics', { uri, version, diagnostics });
  }
}

/**
 * Answers a question about the word at a position, from where it occurs in the file.
 * @param {(places: {uri: string, range: object, line: string}[]) => unknown} answer
 * @returns {Handler}
 */
const lookUp =
  (answer) =>
  ({ params: { textDocument, position }, requestId }, { method }) => {
    const { uri } = textDocument;
    const places = occurrences(documents.get(uri) ?? '', position).map((at) => ({ uri, ...at }));
    notify(method, { requestId, result: answer(places) ?? null });
  };

/** @typedef {(params: any, message: {id?: number, method: string}) => void} Handler */

/** @type {Record<string, Handler>} */
const handlers = {
  initialize({ initializationOptions: { modules } }, { id }) {
    send({ id, result: { capabilities: {} } });
    for (const { moduleName, moduleDependencies } of modules) {
      learn(moduleDependencies);
      notify('uloProject/onIndexingProgressUpdate', { moduleName });
    }
    notify('uloProject/onModuleInitFinish', {});
  },
  'uloProject/onAsyncDidOpen'({ params: { textDocument } }) {
    publish(textDocument.uri, textDocument.text);
  },
  'uloProject/onAsyncDidChange'({ params: { textDocument, contentChanges } }) {
    let text = documents.get(textDocument.uri);
    if (text === undefined) return;
    for (const { range, text: inserted } of contentChanges) {
      text =
        text.slice(0, offsetOf(text, range.start)) +
        inserted +
        text.slice(offsetOf(text, range.end));
    }
    publish(textDocument.uri, text);
  },
  'textDocument/didClose': ({ textDocument }) => documents.delete(textDocument.uri),
  'uloProject/onAsyncHover': lookUp(([first]) => first && { contents: first.line }),
  'uloProject/onAsyncDefinition': lookUp(([first]) => first),
  'uloProject/onAsyncFindUsages': lookUp((places) => places),
  'uloProject/onDidChangePackageDependencies'({ params: { moduleSet } }) {
    moduleSet.forEach(learn);
    notify('uloProject/onPackageChangeFinish', [true]);
  },
  exit: () => process.exit(0),
};

await begin('ulo-server', [...process.execArgv, ...process.argv.slice(1)]);
process.stdout.on('error', () => process.exit(1));
const reader = new FrameReader();
for await (const chunk of process.stdin) {
  for (const { body = '' } of reader.read(chunk)) {
    const message = JSON.parse(body);
    await begin('ulo-message', [message.method ?? 'response', body]);
    handlers[message.method]?.(message.params, message);
  }
}
