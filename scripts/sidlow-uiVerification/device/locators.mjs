// The image locators: how large a screenshot a model gets, and where its points lie on the screen.

/** @import { Point } from '../history.mjs' */
/** @import { Size } from '../image.mjs' */

/**
 * @typedef {object} ImageLocator
 * @property {() => string} getPrompt What the model is told about its coordinates.
 * @property {(screen: Size) => Size} getSuitableImageSize
 * @property {(point: Point, image: Size, screen: Size) => Point} pointInterp
 */

const BLOCK = 28;
const MIN_SIDE = 480;
const MAX_SIDE = 1424;
const SCALE = 999;

/**
 * @param {Point} point
 * @param {Size} space The extent of the point's coordinates.
 * @param {Size} screen
 * @returns {Point}
 */
function toScreen(point, space, screen) {
  /** @param {0 | 1} axis */
  const along = (axis) =>
    Math.min(screen[axis], Math.max(1, Math.round((point[axis] * screen[axis]) / space[axis])));
  return [along(0), along(1)];
}

/**
 * @param {Size} size
 * @param {(side: number) => number} change
 * @returns {Size}
 */
const mapSides = ([width, height], change) => [change(width), change(height)];

/**
 * For a model that sees an image in square blocks and answers in its pixels.
 * @implements {ImageLocator}
 */
export class GridLocator {
  getPrompt() {
    return '';
  }

  /** @param {Size} screen */
  getSuitableImageSize(screen) {
    let size = mapSides(screen, (side) => Math.round(side / BLOCK) * BLOCK);
    const excess = Math.max(...size) / MAX_SIDE;
    if (excess > 1) size = mapSides(size, (side) => Math.floor(side / excess / BLOCK) * BLOCK);
    const shortfall = MIN_SIDE / Math.min(...size);
    if (shortfall > 1) {
      size = mapSides(size, (side) => Math.ceil((side * shortfall) / BLOCK) * BLOCK);
    }
    return size;
  }

  /** @type {ImageLocator['pointInterp']} */
  pointInterp(point, image, screen) {
    return toScreen(point, image, screen);
  }
}

/**
 * For a model that answers on a fixed scale, whatever the size of the image.
 * @implements {ImageLocator}
 */
export class ScaledLocator {
  #shrinks;

  /** @param {boolean} shrinks Whether screenshots are two thirds of the screen's size. */
  constructor(shrinks) {
    this.#shrinks = shrinks;
  }

  getPrompt() {
    return `屏幕宽高为${SCALE}x${SCALE}，坐标原点在左上角`;
  }

  /** @param {Size} screen */
  getSuitableImageSize(screen) {
    return this.#shrinks ? mapSides(screen, (side) => Math.floor((side * 2) / 3)) : screen;
  }

  /** @type {ImageLocator['pointInterp']} */
  pointInterp(point, _image, screen) {
    return toScreen(point, [SCALE, SCALE], screen);
  }
}
