// The UI inspector behind one forwarded port: a WebSocket server on loopback. The connector starts
// it, and it lives until the forward or the platform is removed.

import { WebSocketServer } from 'ws';
import { Device } from '../device/device.mjs';
import { viewTree } from '../device/screen.mjs';
import { findApp } from '../device/state.mjs';
import { stateDir } from './program.mjs';

/**
 * @typedef {object} InspectorSettings
 * @property {'127.0.0.1' | '::1'} [host] The only address that it listens on; IPv4 by default.
 * @property {number} [refuse] How many handshakes it refuses first.
 * @property {(keyof typeof steps | {text: string})[]} [answer] What it does when asked for the
 *   tree, in order; `{text}` sends that text. ['tree'] by default; [] stays silent.
 * @property {number} [depth] Makes the tree this many views deep.
 * @property {number} [bytes] Makes the tree at least this large.
 */

/** @typedef {(socket: import('ws').WebSocket, raw: import('node:net').Socket) => void} Step */

const [id, port, bundleName] = process.argv.slice(2);
const device = new Device(stateDir, id);
let { host = '127.0.0.1', refuse = 0 } = device.state().inspector;

function treeText() {
  const state = device.state();
  const { depth = 0, bytes = 0 } = state.inspector;
  const { children, attributes } = viewTree(state, findApp(state, bundleName));
  const filler = JSON.stringify({ type: 'Text', attributes: { text: '填充'.repeat(100) } });
  const views = [
    ...children.map((view) => JSON.stringify(view)),
    ...Array(Math.ceil(bytes / Buffer.byteLength(filler))).fill(filler),
  ];
  // Joined as text, since JSON.stringify gives up on a very deep value.
  const levels = Math.max(0, depth - 2);
  const nested = '{"type":"Column","children":['.repeat(levels) + views + ']}'.repeat(levels);
  return `{"type":"root","children":[${nested}],"attributes":${JSON.stringify(attributes)}}`;
}

/** @satisfies {Record<string, Step>} */
const steps = {
  tree: (socket) => socket.send(treeText()),
  /** The tree in frames that cut through characters, with pings between them. */
  fragments: (socket) => {
    const tree = Buffer.from(treeText());
    const size = Math.ceil(tree.length / 50);
    for (let at = 0; at < tree.length; at += size) {
      socket.send(tree.subarray(at, at + size), { binary: false, fin: at + size >= tree.length });
      socket.ping();
    }
  },
  /** Messages that a reader must pass over. */
  rubbish: (socket) => {
    for (const text of ['', 'not JSON', '["root"]', '{"type":"event"}', '{"type":"root"']) {
      socket.send(text);
    }
    socket.send(Buffer.from('{"type":"root","binary":true}'));
  },
  ping: (socket) => socket.ping('still there?'),
  close: (socket) => socket.close(),
  /** Ends the connection without a close message. */
  hangUp: (_socket, raw) => raw.end(),
  /** Bytes that are no WebSocket frame. */
  badFrame: (_socket, raw) => raw.write(Buffer.alloc(16, 0xff)),
};

const server = new WebSocketServer({ host, port: +port, verifyClient: () => refuse-- <= 0 });
server.on('connection', (socket, request) => {
  let greeted = false;
  socket.on('error', () => socket.terminate());
  socket.on('message', (data) => {
    const text = data.toString();
    device.record({ type: 'message', text });
    greeted ||= text === '{"type":"connected"}';
    if (!greeted || text !== '{"type":"tree"}') return;
    for (const step of device.state().inspector.answer ?? ['tree']) {
      if (typeof step === 'string') steps[step](socket, request.socket);
      else socket.send(step.text);
    }
  });
});
server.on('listening', () => {
  device.record({ type: 'forward', port, pid: process.pid });
  process.send?.('listening');
  setInterval(() => device.state().forwards[port] === process.pid || process.exit(), 50);
});
