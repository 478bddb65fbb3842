// For steps whose failure has nowhere to go, such as writing a log.

/**
 * @param {() => void} step
 * @returns {boolean} False when it threw.
 */
export function attempt(step) {
  try {
    step();
    return true;
  } catch {
    return false;
  }
}
