// The API key is a secret, so the texts that we write ourselves show "***" in its place: the log,
// the record, and the errors that may quote a body or a command. What the model wrote is passed on
// as it came, for a test plan may well ask to type the key.

import { messageOf } from '../shared/values.mjs';
import { readModelSettings } from './settings.mjs';

/**
 * A shorter key is a placeholder such as "test", "x" or "1", which local model servers are often
 * given: masking it would garble words, numbers and addresses, and hide nothing.
 */
const MIN_SECRET_KEY_LENGTH = 8;

/**
 * @param {string} text
 * @param {string} key
 */
export function maskKey(text, key = readModelSettings().apiKey) {
  // A header's value is sent without the white space around it.
  const trimmed = key.trim();
  return [...trimmed].length >= MIN_SECRET_KEY_LENGTH ? text.replaceAll(trimmed, '***') : text;
}

/**
 * The error itself, or one of the same message with the key masked.
 * @param {unknown} error
 */
export function withKeyMasked(error) {
  const message = messageOf(error);
  const masked = maskKey(message);
  return masked === message ? error : new Error(masked);
}
