// What a stand-in device shows. Every app is the sample: a counter above an "Add" button, which
// lies in the middle of the screen.

/** @typedef {import('./state.mjs').State} State */
/** @typedef {import('./state.mjs').App} App */
/** @typedef {[left: number, top: number, right: number, bottom: number]} Area Fractions. */
/** @typedef {{type: string, attributes: {text: string, bounds: string}, children: View[]}} View */

/** @type {Area} */
export const ADD_BUTTON = [0.3, 0.45, 0.7, 0.55];
/** @type {Area} */
const COUNTER = [0.1, 0.3, 0.9, 0.4];
/** @type {Area} */
const WHOLE_SCREEN = [0, 0, 1, 1];

/** @type {(area: Area, x: number, y: number) => boolean} */
export const contains = ([left, top, right, bottom], x, y) =>
  x >= left && x < right && y >= top && y < bottom;

/**
 * The views of an app, or of the home screen.
 * @param {State} state
 * @param {App | undefined} app
 */
export function viewTree({ width, height }, app) {
  /** @type {(x: number, y: number) => string} */
  const corner = (x, y) => `[${Math.round(x * width)},${Math.round(y * height)}]`;
  /** @type {(type: string, text: string, area: Area, children?: View[]) => View} */
  const view = (type, text, [left, top, right, bottom], children = []) => ({
    type,
    children,
    attributes: { text, bounds: corner(left, top) + corner(right, bottom) },
  });
  if (!app) return view('root', 'Home', WHOLE_SCREEN);
  return view('root', app.bundleName, WHOLE_SCREEN, [
    view('Text', `Count: ${app.count}`, COUNTER),
    view('Button', 'Add', ADD_BUTTON),
  ]);
}

/**
 * The screen in shades of grey. The counter is a bar that grows.
 * @param {App | undefined} app
 * @returns {import('./pictures.mjs').Shader}
 */
export function shader(app) {
  if (!app) return () => 96;
  const filled = COUNTER[0] + app.count * 0.04;
  return (x, y) => {
    if (contains(ADD_BUTTON, x, y)) return 64;
    if (contains(COUNTER, x, y)) return x < filled ? 0 : 208;
    return 248;
  };
}
