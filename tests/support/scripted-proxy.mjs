// Takes the proxy's place. It prints its first argument, and then the text of each file that is
// opened, a byte for each character and a write for each byte. It exits at the word "EXIT".

import { setImmediate as nextTurn } from 'node:timers/promises';
import { FrameReader } from '../../scripts/shared/lsp-frame.mjs';

async function print(text) {
  const [output, ...afterExit] = text.split('EXIT');
  for (const byte of Buffer.from(output, 'latin1')) {
    await new Promise((done) => process.stdout.write(Buffer.of(byte), done));
    await nextTurn();
  }
  if (afterExit.length > 0) process.exit(3);
}

console.error('scripted');
await print(process.argv[2]);
const reader = new FrameReader();
for await (const chunk of process.stdin) {
  for (const { body } of reader.read(chunk)) {
    await print(JSON.parse(body).params.textDocument.text ?? '');
  }
}
