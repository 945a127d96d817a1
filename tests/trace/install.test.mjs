// Installation guards, the common keys every event carries, the lag measure, and the rule that
// a failing bridge never reaches the page.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { createPage, settle, START_TIME } from './page_harness.mjs';

const SOCKET = 'wss://chat.quillmore.example/v1/ws?token=secret';

test('installs once in the top frame and announces the page', () => {
  const page = createPage({ href: 'https://app.quillmore.example/inbox/7?x=1' });
  const before = Object.getOwnPropertyNames(page.window);
  const globalsBefore = page.eval('Object.getOwnPropertyNames(globalThis)');
  page.run();

  assert.equal(page.window.__quillmoreProbe, true);
  assert.deepEqual(page.sent, [{
    event: 'page',
    data: {
      origin: 'https://app.quillmore.example',
      pt: START_TIME, vis: 'visible', focus: true, path: '/inbox/7', lag: 0,
    },
  }]);
  const added = Object.getOwnPropertyNames(page.window).filter((name) => !before.includes(name));
  assert.deepEqual(added, ['__quillmoreProbe']);
  const globalsAdded = [...page.eval('Object.getOwnPropertyNames(globalThis)')]
    .filter((name) => !globalsBefore.includes(name));
  assert.deepEqual(globalsAdded, ['__quillmoreProbe']);
  assert.equal(page.intervals.length, 1);
  assert.equal(page.intervals[0].ms, 1000);

  // A second run in the same document (the probe is set) changes nothing.
  const fetchAfterFirst = page.window.fetch;
  const socketAfterFirst = page.window.WebSocket;
  page.run();
  assert.equal(page.events('page').length, 1);
  assert.equal(page.intervals.length, 1);
  assert.equal(page.window.fetch, fetchAfterFirst);
  assert.equal(page.window.WebSocket, socketAfterFirst);
  new page.window.WebSocket(SOCKET);
  assert.equal(page.events('ws.new').length, 1);
});

test('does nothing in a sub-frame or when the probe is already set', () => {
  const cases = [
    { name: 'sub-frame', page: createPage({ subFrame: true }), probe: undefined },
    { name: 'probe set', page: createPage(), probe: 'someone else', set: true },
  ];
  for (const { name, page, probe, set } of cases) {
    if (set) page.window.__quillmoreProbe = probe;
    const { fetch, WebSocket, history } = page.window;
    page.run();
    assert.equal(page.window.__quillmoreProbe, probe, name);
    assert.equal(page.window.fetch, fetch, name);
    assert.equal(page.window.WebSocket, WebSocket, name);
    assert.equal(Object.hasOwn(history, 'pushState'), false, name);
    assert.equal(page.intervals.length, 0, name);
    new page.window.WebSocket(SOCKET).receive('{"type":"hello","userId":"u1"}');
    page.fireWindow('focus');
    assert.deepEqual(page.traffic, [], name);
  }
});

test('common keys describe the page at the moment of each event', () => {
  const page = createPage().run();
  page.clock += 5000;
  page.window.document.visibilityState = 'hidden';
  page.window.document.focused = false;
  page.window.history.pushState(null, '', '/team');
  page.fireWindow('blur');

  assert.deepEqual(page.last('blur'), {
    pt: START_TIME + 5000, vis: 'hidden', focus: false, path: '/team', lag: 0,
  });
});

test('lag is the largest lateness of the one-second timer since the previous event', () => {
  const page = createPage().run();
  page.tick(1000);
  page.tick(3500); // throttled: 2500 ms late
  page.tick(1200);
  page.tick(1000);
  assert.deepEqual(page.traffic.length, 1, 'the timer itself sends nothing');

  page.fireWindow('focus');
  assert.equal(page.last('focus').lag, 2500);
  page.fireWindow('blur');
  assert.equal(page.last('blur').lag, 0, 'each event resets the lag');

  page.tick(1400);
  page.tick(900); // early ticks never make the lag negative
  page.fireWindow('focus');
  assert.equal(page.last('focus').lag, 400);
});

test('a missing, throwing or rejecting bridge never disturbs the page', async () => {
  const unhandled = [];
  const onUnhandled = (reason) => unhandled.push(reason);
  process.on('unhandledRejection', onUnhandled);
  try {
    const failures = {
      missing: (page) => { delete page.window.__QUILLMORE__; },
      'invoke is not a function': (page) => { page.window.__QUILLMORE__ = { invoke: 'no' }; },
      throws: (page) => { page.answer = () => { throw new Error('bridge down'); }; },
      rejects: (page) => { page.answer = () => Promise.reject(new Error('refused')); },
      'hasFocus throws': (page) => {
        page.window.document.hasFocus = () => { throw new Error('detached'); };
      },
    };
    for (const [name, breakBridge] of Object.entries(failures)) {
      const page = createPage();
      breakBridge(page);
      page.run();
      const socket = new page.window.WebSocket(SOCKET);
      const received = [];
      socket.onmessage = (event) => received.push(event.data);
      socket.open();
      socket.receive('{"type":"hello","userId":"u1"}');
      assert.equal(socket.send('{"type":"app.state","state":"active"}'), undefined, name);
      assert.deepEqual(socket.sent, ['{"type":"app.state","state":"active"}'], name);
      assert.deepEqual(received, ['{"type":"hello","userId":"u1"}'], name);
      const request = page.window.fetch('/v1/me');
      page.requests[0].resolve({ status: 200 });
      assert.deepEqual(await request, { status: 200 }, name);
      assert.equal(page.window.history.pushState(null, '', '/x'), 'push result', name);
      page.fireWindow('focus');
      await settle();
    }
    await settle();
    assert.deepEqual(unhandled, []);
  } finally {
    process.off('unhandledRejection', onUnhandled);
  }
});

test('the bridge is looked up at each send, so a late bridge still gets later events', () => {
  const page = createPage({ bridge: false }).run();
  page.fireWindow('focus');
  const traffic = [];
  page.window.__QUILLMORE__ = {
    invoke(command, args) {
      traffic.push({ command, event: args.event });
      return Promise.resolve(null);
    },
  };
  page.fireWindow('blur');
  assert.deepEqual(traffic, [{ command: 'trace', event: 'blur' }]);
});
