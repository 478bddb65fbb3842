// A scripted clangd, for what the real one will not do on demand: rules make it stall, die or print
// any frames. Left alone it answers "initialize", publishes no diagnostics, and echoes each message
// in a "standin/received" notification.

import { encodeFrame, FrameReader } from '../../scripts/shared/lsp-frame.mjs';
import { begin } from './program.mjs';

await begin('clangd');

/** @param {object} message */
function send(message) {
  process.stdout.write(encodeFrame(JSON.stringify({ jsonrpc: '2.0', ...message })));
}

const reader = new FrameReader();
for await (const chunk of process.stdin) {
  for (const { body = '' } of reader.read(chunk)) {
    const message = JSON.parse(body);
    send({ method: 'standin/received', params: message });
    if (message.method === 'initialize') send({ id: message.id, result: { capabilities: {} } });
    if (message.method === 'shutdown') send({ id: message.id, result: null });
    if (message.method === 'exit') process.exit(0);
  }
}
