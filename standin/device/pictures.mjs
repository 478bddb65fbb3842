// Grey PNG and JPEG files of any size, drawn in cells of 8 by 8 pixels.

import { deflateSync } from 'node:zlib';

/** @typedef {(x: number, y: number) => number} Shader From fractions of the size to 0..255. */
/** @typedef {(width: number, height: number, shade: Shader) => Buffer} Encoder */

const CELL = 8;

/** @type {(width: number, height: number, shade: Shader) => number[][]} */
function cells(width, height, shade) {
  /** @param {number} size */
  const starts = (size) =>
    Array.from({ length: Math.ceil(size / CELL) }, (_, index) => (index * CELL) / size);
  const columns = starts(width);
  return starts(height).map((y) => columns.map((x) => shade(x, y)));
}

/** @param {number} value */
const u16 = (value) => [(value >>> 8) & 0xff, value & 0xff];
/** @param {number} value */
const u32 = (value) => Buffer.from([...u16(value >>> 16), ...u16(value)]);

/** @param {Buffer} bytes */
function crc32(bytes) {
  let crc = ~0;
  for (const byte of bytes) {
    crc ^= byte;
    for (let bit = 0; bit < 8; bit++) crc = (crc >>> 1) ^ (crc & 1 ? 0xedb88320 : 0);
  }
  return ~crc;
}

/** @type {Encoder} */
export function png(width, height, shade) {
  /** @type {(type: string, ...data: Buffer[]) => Buffer[]} */
  const chunk = (type, ...data) => {
    const body = Buffer.concat([Buffer.from(type), ...data]);
    return [u32(body.length - type.length), body, u32(crc32(body))];
  };
  const rows = cells(width, height, shade).flatMap((shades) => {
    // A row opens with its filter type, none.
    const row = Buffer.alloc(1 + width);
    for (let x = 0; x < width; x++) row[1 + x] = shades[Math.floor(x / CELL)];
    return Array(CELL).fill(row);
  });
  return Buffer.concat([
    Buffer.from('\x89PNG\r\n\x1a\n', 'latin1'),
    ...chunk('IHDR', u32(width), u32(height), Buffer.from([8, 0, 0, 0, 0])),
    ...chunk('IDAT', deflateSync(Buffer.concat(rows.slice(0, height)))),
    ...chunk('IEND'),
  ]);
}

/**
 * A flat cell has one coefficient only, which is coded as its difference from the previous cell's:
 * four bits for the length of the difference, the difference, and one bit for "end of block".
 * @type {Encoder}
 */
export function jpeg(width, height, shade) {
  /** @type {number[]} */
  const scan = [];
  let pending = 1;
  /** @type {(value: number, length: number) => void} */
  const put = (value, length) => {
    for (let bit = length - 1; bit >= 0; bit--) {
      pending = (pending << 1) | ((value >> bit) & 1);
      if (pending < 0x100) continue;
      scan.push(pending & 0xff);
      if (pending === 0x1ff) scan.push(0);
      pending = 1;
    }
  };
  let previous = 128;
  for (const value of cells(width, height, shade).flat()) {
    const difference = value - previous;
    const length = 32 - Math.clz32(Math.abs(difference));
    put(length, 4);
    put(difference < 0 ? difference - 1 : difference, length);
    put(0, 1);
    previous = value;
  }
  while (pending !== 1) put(1, 1);

  /** @type {(marker: number, data: number[]) => number[]} */
  const segment = (marker, data) => [0xff, marker, ...u16(data.length + 2), ...data];
  /** @type {(id: number, codeLength: number, symbols: number[]) => number[]} */
  const huffmanTable = (id, codeLength, symbols) => {
    const counts = Array.from({ length: 16 }, (_, i) =>
      i + 1 === codeLength ? symbols.length : 0,
    );
    return segment(0xc4, [id, ...counts, ...symbols]);
  };
  return Buffer.from(
    [
      [0xff, 0xd8],
      segment(0xdb, [0, ...Array(64).fill(8)]),
      segment(0xc0, [8, ...u16(height), ...u16(width), 1, 1, 0x11, 0]),
      huffmanTable(0x00, 4, [0, 1, 2, 3, 4, 5, 6, 7, 8]),
      huffmanTable(0x10, 1, [0]),
      segment(0xda, [1, 1, 0, 0, 63, 0]),
      scan,
      [0xff, 0xd9],
    ].flat(),
  );
}
