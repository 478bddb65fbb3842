// Reading values whose shape nobody has promised: parsed JSON, and whatever was thrown.

/** @typedef {Record<string, unknown>} JsonObject */

/**
 * @param {unknown} value
 * @returns {value is JsonObject}
 */
export const isObject = (value) =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

/** @param {unknown} value */
export const isText = (value) => typeof value === 'string';

/** @param {unknown} value */
export const isNumber = (value) => typeof value === 'number';

/** @type {(value: unknown) => JsonObject} Anything but an object has no members. */
export const asObject = (value) => (isObject(value) ? value : {});

/** @type {(value: unknown) => unknown[]} Anything but a list has no entries. */
export const asList = (value) => (Array.isArray(value) ? value : []);

/** @param {unknown} value */
export const asText = (value) => (isText(value) ? value : undefined);

/**
 * @param {string} text
 * @returns {unknown} Undefined when the text is not JSON.
 */
export function tryParseJson(text) {
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

/** @param {unknown} error */
export const messageOf = (error) => (error instanceof Error ? error.message : String(error));

/** @param {unknown} error The failure of a system call. */
export const codeOf = (error) => asText(asObject(error).code) ?? '';
