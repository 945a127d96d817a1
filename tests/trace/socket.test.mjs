// The chat socket: which sockets are watched, what each frame kind reports, and that the page's
// WebSocket stays the real constructor with unchanged behaviour.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { createPage } from './page_harness.mjs';

const CHAT = 'wss://chat.quillmore.example/v1/ws?token=tok-123';

function ownKeys(data) {
  const { pt, vis, focus, path, lag, ...own } = data;
  return own;
}

function ownEvents(page, prefix) {
  return page.sent
    .filter((record) => record.event.startsWith(prefix))
    .map((record) => ({ event: record.event, ...ownKeys(record.data) }));
}

test('only sockets to /v1/ws, with a query or nothing after it, are watched', () => {
  const cases = [
    [CHAT, true],
    ['wss://chat.quillmore.example/v1/ws', true],
    ['/v1/ws?', true],
    ['wss://chat.quillmore.example/api/v1/ws?x=1', true],
    ['wss://chat.quillmore.example/v1/ws/', false],
    ['wss://chat.quillmore.example/v1/wss', false],
    ['wss://chat.quillmore.example/v1/ws#frag', false],
    ['wss://chat.quillmore.example/v2/ws?token=t', false],
    ['wss://other.example/socket?next=/v1/ws', true], // the text, not the path, decides
  ];
  for (const [address, watched] of cases) {
    const page = createPage().run();
    const socket = new page.window.WebSocket(address);
    assert.equal(page.events('ws.new').length, watched ? 1 : 0, address);
    assert.equal(Object.hasOwn(socket, 'send'), watched, address);
  }

  // A URL object counts by its text.
  const page = createPage().run();
  new page.window.WebSocket(new URL(CHAT));
  assert.equal(page.events('ws.new').length, 1);
});

test('watched sockets are numbered per page and report open and close', () => {
  const page = createPage().run();
  const first = new page.window.WebSocket(CHAT);
  new page.window.WebSocket('wss://elsewhere.example/feed');
  const second = new page.window.WebSocket(CHAT);
  first.open();
  second.open();
  second.closeWith(1006);
  first.closeWith(1000);

  assert.deepEqual(ownEvents(page, 'ws.'), [
    { event: 'ws.new', ws: 1 },
    { event: 'ws.new', ws: 2 },
    { event: 'ws.open', ws: 1 },
    { event: 'ws.open', ws: 2 },
    { event: 'ws.close', ws: 2, code: 1006 },
    { event: 'ws.close', ws: 1, code: 1000 },
  ]);

  const otherPage = createPage().run();
  new otherPage.window.WebSocket(CHAT);
  assert.equal(otherPage.last('ws.new').ws, 1, 'each page counts from 1');
});

test('incoming frames are reported by kind; other and malformed frames are ignored', () => {
  const frames = [
    ['{"type":"hello","userId":"u-42","name":"Ada"}', { event: 'ws.hello', ws: 1, userId: 'u-42' }],
    ['{"type":"inbox","entries":[{"id":1},{"id":2},{"id":3}]}', { event: 'ws.inbox', ws: 1, entries: 3 }],
    ['{"type":"inbox"}', { event: 'ws.inbox', ws: 1, entries: 0 }],
    [JSON.stringify({
      type: 'event',
      event: {
        type: 'message.new',
        message: {
          id: 'm1', convId: 'c1', senderId: 'wa:12', kind: 'text',
          body: 'see [nt:bad id] and [nt:run-7] then [nt:later]',
        },
      },
    }), {
      event: 'ws.message', ws: 1, msgId: 'm1', convId: 'c1', senderId: 'wa:12', kind: 'text',
      mark: '[nt:run-7]',
    }],
    [JSON.stringify({
      type: 'event',
      event: { type: 'message.new', message: { id: 'm2', convId: 'c2', senderId: 'u:5', kind: 'note', body: 'plain' } },
    }), {
      event: 'ws.message', ws: 1, msgId: 'm2', convId: 'c2', senderId: 'u:5', kind: 'note', mark: null,
    }],
    // Markers: 40 characters is the longest; 41 or none are not markers.
    [JSON.stringify({
      type: 'event',
      event: { type: 'message.new', message: { id: 'm3', body: `x[nt:${'a'.repeat(40)}]` } },
    }), { event: 'ws.message', ws: 1, msgId: 'm3', mark: `[nt:${'a'.repeat(40)}]` }],
    [JSON.stringify({
      type: 'event',
      event: { type: 'message.new', message: { id: 'm4', body: `[nt:${'a'.repeat(41)}] [nt:]` } },
    }), { event: 'ws.message', ws: 1, msgId: 'm4', mark: null }],
    ['{"type":"event","event":{"type":"message.new"}}', { event: 'ws.message', ws: 1, mark: null }],
    ['{"type":"event","event":{"type":"message.read","message":{"id":"m5"}}}', null],
    ['{"type":"event"}', null],
    ['{"type":"event","event":null}', null],
    ['{"type":"presence","userId":"u1"}', null],
    ['{"type":"hello"', null],
    ['not json', null],
    ['null', null],
    ['42', null],
    ['"hello"', null],
    ['', null],
    [new Uint8Array([123, 125]).buffer, null],
  ];
  for (const [frame, expected] of frames) {
    const page = createPage().run();
    const socket = new page.window.WebSocket(CHAT);
    const delivered = [];
    socket.onmessage = (event) => delivered.push(event.data);
    socket.receive(frame);
    const label = typeof frame === 'string' ? frame : 'binary frame';
    assert.deepEqual(ownEvents(page, 'ws.').slice(1), expected ? [expected] : [], label);
    assert.deepEqual(delivered, [frame], label);
  }
});

test('outgoing app.state frames are reported before the real send, which always happens', () => {
  const page = createPage().run();
  const socket = new page.window.WebSocket(CHAT);
  const order = [];
  page.answer = (command, args) => {
    order.push(`trace ${args.event}`);
    return Promise.resolve(null);
  };
  const realSend = page.FakeWebSocket.prototype.send;
  page.FakeWebSocket.prototype.send = function (data) {
    order.push(`send ${data}`);
    return realSend.apply(this, arguments);
  };
  const frames = [
    '{"type":"app.state","state":"background"}',
    '{"type":"typing","convId":"c1"}',
    '{"type":"app.state"',
    new Uint8Array([1, 2]),
  ];
  for (const frame of frames) socket.send(frame);

  assert.deepEqual(ownEvents(page, 'ws.appState'), [{ event: 'ws.appState', ws: 1, state: 'background' }]);
  assert.deepEqual(order.slice(0, 2), ['trace ws.appState', 'send {"type":"app.state","state":"background"}']);
  assert.deepEqual(socket.sent, frames);
  // The real send's own errors still reach the page.
  assert.throws(() => socket.send(), TypeError);
});

test('the wrapped constructor is still the real WebSocket for the page', () => {
  const page = createPage().run();
  const { WebSocket } = page.window;
  const Real = page.FakeWebSocket;

  assert.notEqual(WebSocket, Real);
  const watched = new WebSocket(CHAT, ['chat.v1']);
  const plain = new WebSocket('wss://elsewhere.example/feed');
  for (const socket of [watched, plain]) {
    assert.ok(socket instanceof WebSocket);
    assert.ok(socket instanceof Real);
    assert.equal(Object.getPrototypeOf(socket), Real.prototype);
    assert.equal(socket.constructor, WebSocket);
  }
  assert.deepEqual(watched.protocols, ['chat.v1']);
  assert.equal(WebSocket.prototype, Real.prototype);
  assert.deepEqual([WebSocket.CONNECTING, WebSocket.OPEN, WebSocket.CLOSING, WebSocket.CLOSED], [0, 1, 2, 3]);
  assert.equal(WebSocket.name, 'FakeWebSocket');
  assert.equal(WebSocket.length, Real.length);
  assert.equal(Object.getOwnPropertyDescriptor(page.window, 'WebSocket').enumerable, true);
  assert.throws(() => WebSocket(CHAT), TypeError, 'calling without new still fails');
  // The unwatched socket is untouched; the watched one only gains a send of its own.
  assert.deepEqual(Object.getOwnPropertyNames(plain), Object.getOwnPropertyNames(new Real('x')));
  assert.deepEqual(Object.keys(watched), Object.keys(plain));
});

test('page subclasses of WebSocket keep their own behaviour and are watched', () => {
  const page = createPage().run();
  const socket = page.eval(`
    class ChatSocket extends WebSocket {
      send(data) { this.lastSent = data; return super.send('[wrapped] ' + data); }
    }
    new ChatSocket('wss://chat.quillmore.example/v1/ws?token=tok-123');
  `);
  assert.equal(socket.constructor.name, 'ChatSocket');
  assert.ok(socket instanceof page.window.WebSocket);
  socket.send('{"type":"app.state","state":"active"}');
  assert.equal(socket.lastSent, '{"type":"app.state","state":"active"}');
  assert.deepEqual(socket.sent, ['[wrapped] {"type":"app.state","state":"active"}']);
  assert.deepEqual(ownEvents(page, 'ws.'), [
    { event: 'ws.new', ws: 1 },
    { event: 'ws.appState', ws: 1, state: 'active' },
  ]);
});

test('a failing constructor throws to the page as before and is not reported', () => {
  const page = createPage();
  page.window.WebSocket = class extends page.FakeWebSocket {
    constructor(url) {
      super(url);
      if (String(url).includes('bad')) throw new SyntaxError('bad address');
    }
  };
  page.run();
  assert.throws(() => new page.window.WebSocket('wss://bad/v1/ws'), SyntaxError);
  new page.window.WebSocket(CHAT);
  assert.deepEqual(ownEvents(page, 'ws.'), [{ event: 'ws.new', ws: 1 }]);
});
