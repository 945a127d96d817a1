// Visibility, focus, push and route events, and a whole session's traffic checked for what must
// never leave the page.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { createPage, settle } from './page_harness.mjs';

function own(data) {
  const { pt, vis, focus, path, lag, ...rest } = data;
  return rest;
}

function ownEvents(page) {
  return page.sent.map((record) => ({ event: record.event, ...own(record.data) }));
}

test('visibility and focus changes are reported with the state they left behind', () => {
  const page = createPage().run();
  page.window.document.visibilityState = 'hidden';
  page.fireDocument('visibilitychange');
  page.window.document.focused = false;
  page.fireWindow('blur');
  page.window.document.focused = true;
  page.fireWindow('focus');
  page.window.document.visibilityState = 'visible';
  page.fireDocument('visibilitychange');

  const seen = page.sent.slice(1).map(({ event, data }) => [event, data.vis, data.focus, own(data)]);
  assert.deepEqual(seen, [
    ['vis', 'hidden', true, {}],
    ['blur', 'hidden', false, {}],
    ['focus', 'hidden', true, {}],
    ['vis', 'visible', true, {}],
  ]);
});

test('push events carry the state and environment, and only whether there is a token', () => {
  const details = [
    [{ state: 'registered', token: 'a1b2c3', bundleId: 'com.vantorelle.quillmore.desktop', environment: 'sandbox' },
      { state: 'registered', env: 'sandbox', token: true }],
    [{ state: 'registered', token: '', environment: 'production' },
      { state: 'registered', env: 'production', token: true }],
    [{ state: 'failed', error: 'no network' }, { state: 'failed', token: false }],
    [{ state: 'pending' }, { state: 'pending', token: false }],
    [undefined, { token: false }],
  ];
  for (const [detail, expected] of details) {
    const page = createPage().run();
    page.fireWindow('quillmore:push', { detail });
    assert.deepEqual(ownEvents(page).slice(1), [{ event: 'push', ...expected }], JSON.stringify(detail));
  }
});

test('history calls that change the path report where they came from; popstate always reports', () => {
  const page = createPage({ href: 'https://app.quillmore.example/inbox?tab=open' }).run();
  const { history } = page.window;
  const state = { keep: 'me' };

  assert.equal(history.pushState(state, '', '/inbox/7'), 'push result');
  assert.equal(history.pushState(null, '', '/inbox/7?tab=all#x'), 'push result');
  assert.equal(history.replaceState(null, '', '/team'), 'replace result');
  assert.equal(history.replaceState({ scroll: 1 }, ''), 'replace result');
  page.fireWindow('popstate');

  assert.deepEqual(ownEvents(page).slice(1), [
    { event: 'route', from: '/inbox' },
    { event: 'route', from: '/inbox/7' },
    { event: 'route' },
  ]);
  assert.equal(page.last('route').path, '/team');
  // The page's own calls reached the real history unchanged.
  assert.deepEqual(history.entries.map((entry) => [entry.how, entry.state, entry.url]), [
    ['push', state, '/inbox/7'],
    ['push', null, '/inbox/7?tab=all#x'],
    ['replace', null, '/team'],
    ['replace', { scroll: 1 }, undefined],
  ]);
  assert.equal(history.pushState.length, 2);
  assert.deepEqual(Object.keys(history), ['entries']);
});

test('a history call that throws still throws to the page and reports nothing', () => {
  const page = createPage();
  const refusal = new Error('SecurityError');
  page.window.history.pushState = () => { throw refusal; };
  page.run();
  assert.throws(() => page.window.history.pushState(null, '', 'https://elsewhere.example/'),
    (error) => error === refusal);
  assert.deepEqual(page.events('route'), []);
});

test('message text, socket addresses and the push token never leave the page', async () => {
  const secrets = {
    socketToken: 'sock-secret-9f8e7d',
    pushToken: 'push-secret-0a1b2c3d4e5f',
    body: 'Customer wrote: my card number is 4111',
    name: 'Ada Lovelace',
    query: 'query-secret-77',
  };
  const page = createPage({ href: 'https://app.quillmore.example/inbox' }).run();
  const socket = new page.window.WebSocket(
    `wss://chat.quillmore.example/v1/ws?token=${secrets.socketToken}`);
  socket.open();
  socket.receive(JSON.stringify({ type: 'hello', userId: 'u1', name: secrets.name }));
  socket.receive(JSON.stringify({ type: 'inbox', entries: [{ preview: secrets.body }] }));
  socket.receive(JSON.stringify({
    type: 'event',
    event: {
      type: 'message.new',
      message: {
        id: 'm1', convId: 'c1', senderId: 'wa:1', kind: 'text', body: `${secrets.body} [nt:t-1]`,
        author: { name: secrets.name },
      },
    },
  }));
  socket.send(JSON.stringify({ type: 'app.state', state: 'active', draft: secrets.body }));
  page.window.fetch(`/v1/me?token=${secrets.query}`);
  page.requests[0].resolve({ status: 200, body: secrets.body });
  await settle();
  page.fireWindow('quillmore:push', {
    detail: { state: 'registered', token: secrets.pushToken, environment: 'production' },
  });
  page.window.history.pushState(null, '', `/inbox/c1?q=${secrets.query}`);
  socket.closeWith(1000);
  await settle();

  const events = page.sent.map((record) => record.event);
  assert.deepEqual(events, [
    'page', 'ws.new', 'ws.open', 'ws.hello', 'ws.inbox', 'ws.message', 'ws.appState', 'fetch',
    'push', 'route', 'ws.close',
  ]);
  assert.equal(page.last('ws.message').mark, '[nt:t-1]');
  const traffic = page.traffic.join('\n');
  for (const [name, secret] of Object.entries(secrets)) {
    assert.equal(traffic.includes(secret), false, `${name} left the page`);
  }
  assert.equal(traffic.includes('chat.quillmore.example'), false, 'the socket address left the page');
});
