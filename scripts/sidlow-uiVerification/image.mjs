// Screenshots as base64 text: their format, their size and their data URL.

/** @typedef {[width: number, height: number]} Size */

const PNG_SIGNATURE = Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]);
const JPEG_FRAME_MARKERS = [0xc0, 0xc1, 0xc2];
/** From a frame marker to the end of the width. */
const JPEG_FRAME_HEAD_BYTES = 9;

/** @param {string} base64 */
export function imageFormat(base64) {
  if (base64.startsWith('iVBORw')) return 'png';
  if (base64.startsWith('/9j/')) return 'jpeg';
  throw new Error('Unknown image syntax');
}

/** @param {string} base64 */
export const dataUrl = (base64) => `data:image/${imageFormat(base64)};base64,${base64}`;

/** @param {string} base64 */
export function imageSize(base64) {
  const bytes = Buffer.from(base64, 'base64');
  return imageFormat(base64) === 'png' ? pngSize(bytes) : jpegSize(bytes);
}

/**
 * @param {Buffer} bytes
 * @returns {Size}
 */
function pngSize(bytes) {
  if (!PNG_SIGNATURE.equals(bytes.subarray(0, 8))) {
    throw new Error('Invalid PNG: Signature mismatch');
  }
  if (bytes.toString('latin1', 12, 16) !== 'IHDR') {
    throw new Error('Invalid PNG: IHDR chunk not found at expected position');
  }
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
}

/**
 * @param {Buffer} bytes They open with the start marker, which is what "/9j/" decodes to.
 * @returns {Size}
 */
function jpegSize(bytes) {
  let at = bytes.indexOf(0xff, 2);
  while (at >= 0 && at + JPEG_FRAME_HEAD_BYTES <= bytes.length) {
    if (JPEG_FRAME_MARKERS.includes(bytes[at + 1])) {
      return [bytes.readUInt16BE(at + 7), bytes.readUInt16BE(at + 5)];
    }
    at = bytes.indexOf(0xff, at + 2 + bytes.readUInt16BE(at + 2));
  }
  throw new Error('Invalid JPEG: Missing SOF marker');
}
