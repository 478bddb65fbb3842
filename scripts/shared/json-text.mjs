// Looking into JSON text without parsing it, which also works on text that does not parse.

/**
 * The brackets that lie outside strings, each with the depth after it.
 * @param {string} text
 * @returns {Generator<{at: number, depth: number}>}
 */
export function* bracketsOf(text) {
  let depth = 0;
  let inString = false;
  for (let at = 0; at < text.length; at++) {
    const character = text[at];
    if (inString) {
      if (character === '\\') at++;
      else if (character === '"') inString = false;
    } else if (character === '"') {
      inString = true;
    } else if (character === '{' || character === '[') {
      yield { at, depth: ++depth };
    } else if (character === '}' || character === ']') {
      yield { at, depth: --depth };
    }
  }
}
