import assert from 'node:assert/strict';
import { test } from 'node:test';
import { encodeFrame, FrameReader } from '../../scripts/shared/lsp-frame.mjs';

const bodies = (frames) => [...frames].map(({ body }) => body);

test('frames are found wherever the stream is cut', () => {
  const stream = Buffer.concat([
    encodeFrame('{"text":"中文"}'),
    Buffer.from('X-No-Length: 1\r\n\r\nContent-Type: x\r\nCONTENT-LENGTH:2\r\n\r\n[]'),
  ]);
  for (let size = 1; size <= stream.length; size++) {
    const reader = new FrameReader();
    const found = [];
    for (let at = 0; at < stream.length; at += size) {
      found.push(...bodies(reader.read(stream.subarray(at, at + size))));
    }
    assert.deepEqual(found, ['{"text":"中文"}', undefined, '[]'], `pieces of ${size}`);
  }
});

test('a claimed length is not reserved', () => {
  const reader = new FrameReader();
  assert.deepEqual(bodies(reader.read(Buffer.from('Content-Length: 99999999999999\r\n\r\n{'))), []);
  assert.deepEqual(bodies(reader.read(Buffer.from('}'))), []);
});

test('text that is put back is read before the rest', () => {
  const reader = new FrameReader();
  const frames = reader.read(Buffer.concat([encodeFrame('1'), encodeFrame('3')]));
  assert.equal(frames.next().value.body, '1');
  reader.unread(encodeFrame('2').toString());
  assert.deepEqual(bodies(frames), ['2', '3']);
});
