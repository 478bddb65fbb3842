// Building JSON Schemas (draft-07), and checking arguments against them.

import { Ajv } from 'ajv';

/** @typedef {Record<string, unknown>} Schema */

/**
 * @param {'string' | 'number' | 'boolean'} type
 * @param {string} description
 */
export const field = (type, description) => ({ type, description });

/**
 * @param {string[]} values
 * @param {string} description
 */
export const choice = (values, description) => ({ type: 'string', enum: values, description });

/**
 * @param {Record<string, Schema>} properties
 * @param {string[]} required
 */
export function record(properties, required = Object.keys(properties)) {
  return { type: 'object', properties, ...(required.length > 0 && { required }) };
}

/**
 * Refuses the properties that a schema does not name.
 * @param {Schema} schema
 */
export const closed = (schema) => ({ ...schema, additionalProperties: false });

/** @typedef {(value: unknown) => string | undefined} Validator Says what is wrong, if anything. */

/**
 * @param {Schema} schema
 * @returns {Validator}
 */
export function compileValidator(schema) {
  // An instance holds on to every schema that it has compiled, so none is shared. The schemas are
  // our own, and checking them would cost far more than compiling them.
  const validate = new Ajv({ meta: false, validateSchema: false }).compile(schema);
  return (value) =>
    validate(value)
      ? undefined
      : `Invalid arguments: ${validate.errors?.map(({ message }) => message).join(', ')}`;
}
