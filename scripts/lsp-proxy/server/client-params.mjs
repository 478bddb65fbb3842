// Turns the params of the clients' messages into typed records, or says what is wrong with them.

import { asObject, isNumber, isObject, isText } from '../../shared/values.mjs';

/** @typedef {import('../../shared/values.mjs').JsonObject} JsonObject */
/** @typedef {JsonObject & {uri: string}} TextDocument Clients put a path where LSP has a URI. */
/** @typedef {JsonObject & {textDocument: TextDocument}} PositionParams */
/** @typedef {{isFromEditor: boolean, editorFiles: string[], textDocument: TextDocument}} OpenParams */
/** @typedef {{uri: string, version: number, contentChanges: unknown[]}} ChangeParams */

export class InvalidParams extends Error {}

/**
 * @param {unknown} condition
 * @returns {asserts condition}
 */
function ensure(condition, problem = 'malformed or missing required parameters') {
  if (!condition) throw new InvalidParams(problem);
}

/** @param {unknown} params */
function members(params) {
  ensure(isObject(params), 'params missing or not an object');
  return params;
}

/** @param {unknown} params */
function documentOf(params) {
  const textDocument = asObject(members(params).textDocument);
  ensure(isText(textDocument.uri));
  return /** @type {TextDocument} */ (textDocument);
}

/** @param {unknown} position */
function isPosition(position) {
  const { line, character } = asObject(position);
  return isNumber(line) && isNumber(character);
}

/** @param {unknown} change */
function isContentChange(change) {
  const { text, range } = asObject(change);
  return isText(text) && isPosition(asObject(range).start) && isPosition(asObject(range).end);
}

/**
 * @param {unknown} params
 * @returns {PositionParams}
 */
export function readPosition(params) {
  const textDocument = documentOf(params);
  ensure(isPosition(members(params).position));
  return { ...members(params), textDocument };
}

/** @param {JsonObject} params A hover must bring its own id. */
export function readOwnRequestId({ requestId }) {
  ensure(isNumber(requestId), 'requestId missing or not a number');
  return requestId;
}

/**
 * @param {JsonObject} params
 * @param {unknown} messageId
 */
export function readRequestId(params, messageId) {
  const given = params.requestId ?? messageId;
  const requestId = isText(given) ? Number(given) : given;
  const valid = isNumber(requestId) && Number.isFinite(requestId);
  ensure(valid, 'requestId missing or not a valid number');
  return requestId;
}

/**
 * @param {unknown} params
 * @returns {OpenParams}
 */
export function readOpen(params) {
  const textDocument = documentOf(params);
  const { text, languageId, version } = textDocument;
  const { editorFiles, isFromEditor } = members(params);
  ensure(isText(text) && isText(languageId) && isNumber(version));
  ensure(Array.isArray(editorFiles) && editorFiles.every(isText));
  return { isFromEditor: isFromEditor === true, editorFiles, textDocument };
}

/**
 * @param {unknown} params
 * @returns {ChangeParams}
 */
export function readChange(params) {
  const { uri, version } = documentOf(params);
  const { contentChanges } = members(params);
  ensure(isNumber(version));
  ensure(
    Array.isArray(contentChanges) && contentChanges.every(isContentChange),
    'contentChanges invalid',
  );
  return { uri, version, contentChanges };
}

/** @param {unknown} params */
export function readClose(params) {
  return { uri: documentOf(params).uri, isManual: members(params).isManual === true };
}

/** @param {unknown} params */
export function readDependencyUpdate(params) {
  const { moduleSet } = members(params);
  ensure(Array.isArray(moduleSet) && moduleSet.length > 0);
  return { ...members(params), moduleSet };
}

/**
 * @param {unknown} params
 * @returns {unknown[]}
 */
export function readWatchedChanges(params) {
  const { changes } = members(params);
  ensure(Array.isArray(changes));
  return changes;
}
