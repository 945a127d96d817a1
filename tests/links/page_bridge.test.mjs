// The two page-bridge scripts run against a fake page: the immediate one calls the page's bridge
// object or falls back to loading the dashboard address plus the route (on the start page, known
// by its own scheme, it leaves the route for the start page's own hand-over); the waiting one
// retries every 100 ms, 100 tries in all, and never loads anything itself.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { createRealm, encode, fillTemplate, readScript } from '../support/page_script.mjs';

const BRIDGE = readScript('links/bridge_script.js');
const WAITING = readScript('links/waiting_bridge_script.js');
const BASE = 'https://app.quillmore.example';
// The scheme the shell serves the start page under (the framework's asset scheme).
const START_SCHEME = 'quillmore-app';

const navigateCall = (route) => `b.navigate(${encode(route)})`;
// The conversation call that notification clicks hand to the bridge.
const conversationCall = (convId, senderId, route) =>
  `(typeof b.openConversation === 'function' ? b.openConversation(${encode(convId)}, ` +
  `${senderId === null ? 'null' : encode(senderId)}) : b.navigate(${encode(route)}))`;

function bridgeScript(call, base, route) {
  return fillTemplate(BRIDGE, {
    CALL: call,
    START_PAGE_SCHEME: encode(START_SCHEME),
    BASE_ADDRESS: encode(base),
    ROUTE: encode(route),
  });
}

function waitingScript(call) {
  return fillTemplate(WAITING, { CALL: call });
}

// A page that records what the scripts do to it. `bridge`: 'full' (navigate and openConversation),
// 'navigate' (navigate only), 'broken' (navigate is no function) or null; `bootstrap`: whether
// the bootstrap global is there; `protocol`: the page address's scheme and colon.
function createPage({ bridge = null, bootstrap = true, protocol = 'https:' } = {}) {
  const page = { calls: [], loads: [], timers: [] };
  const realm = createRealm({
    location: { protocol, assign: (address) => page.loads.push(address) },
    setTimeout: (callback, ms) => page.timers.push({ callback, ms }),
  });
  const objects = {
    full: {
      navigate: (...args) => page.calls.push(['navigate', ...args]),
      openConversation: (...args) => page.calls.push(['openConversation', ...args]),
    },
    navigate: { navigate: (...args) => page.calls.push(['navigate', ...args]) },
    broken: { navigate: 'not a function' },
  };
  if (bridge) realm.window.__quillmore = objects[bridge];
  if (bootstrap) realm.window.__QUILLMORE_DESKTOP = { appUrl: BASE };
  return { ...page, realm, run: (code) => realm.run(code) };
}

test('the bridge script calls the bridge object when the page has one, else loads the route', () => {
  const cases = [
    { bridge: 'full', bootstrap: true, calls: [['navigate', '/inbox']], loads: [] },
    { bridge: 'navigate', bootstrap: false, calls: [['navigate', '/inbox']], loads: [] },
    { bridge: null, bootstrap: true, calls: [], loads: [`${BASE}/inbox`] },
    { bridge: 'broken', bootstrap: true, calls: [], loads: [`${BASE}/inbox`] },
    // Neither: a page that is not ours is left alone.
    { bridge: null, bootstrap: false, calls: [], loads: [] },
  ];
  for (const { bridge, bootstrap, calls, loads } of cases) {
    const page = createPage({ bridge, bootstrap });
    page.run(bridgeScript(navigateCall('/inbox'), BASE, '/inbox'));
    assert.deepEqual({ calls: page.calls, loads: page.loads }, { calls, loads }, JSON.stringify({ bridge, bootstrap }));
    assert.deepEqual(page.timers, []);
  }
});

test('on the start page the route waits for its hand-over instead of loading a dashboard that may be unreachable', () => {
  const start = createPage({ protocol: `${START_SCHEME}:` });
  start.run(bridgeScript(navigateCall('/inbox/7?tab=open'), BASE, '/inbox/7?tab=open'));
  assert.deepEqual({ calls: start.calls, loads: start.loads }, { calls: [], loads: [] });
  assert.equal(start.realm.window.__QUILLMORE_DESKTOP.path, '/inbox/7?tab=open');
  assert.equal(start.realm.window.__QUILLMORE_DESKTOP.appUrl, BASE);
  // A later route replaces the earlier one.
  start.run(bridgeScript(navigateCall('/?settings=profile'), BASE, '/?settings=profile'));
  assert.equal(start.realm.window.__QUILLMORE_DESKTOP.path, '/?settings=profile');
  assert.deepEqual(start.loads, []);
});

test('every other page with the bootstrap global loads the base address plus the route', () => {
  // Only the start page's own scheme, exactly, keeps the route: not the dashboard's schemes, not
  // the other local schemes a page of ours may have, nor schemes that merely look like it.
  const protocols = ['http:', 'https:', 'about:', 'blob:', 'data:', 'file:', 'quillmore:',
    `${START_SCHEME}s:`, `x-${START_SCHEME}:`, 'quillmore-ap:'];
  for (const protocol of protocols) {
    const page = createPage({ protocol });
    page.run(bridgeScript(navigateCall('/inbox'), BASE, '/inbox'));
    assert.deepEqual({ calls: page.calls, loads: page.loads }, { calls: [], loads: [`${BASE}/inbox`] }, protocol);
    assert.equal(page.realm.window.__QUILLMORE_DESKTOP.path, undefined, protocol);
  }
});

test('a conversation call opens the conversation when the page can, else navigates to its route', () => {
  const cases = [
    { bridge: 'full', senderId: null, calls: [['openConversation', 'c1', null]] },
    { bridge: 'full', senderId: 'wa:12', calls: [['openConversation', 'c1', 'wa:12']] },
    { bridge: 'navigate', senderId: 'wa:12', calls: [['navigate', '/inbox/c1']] },
  ];
  for (const { bridge, senderId, calls } of cases) {
    const call = conversationCall('c1', senderId, '/inbox/c1');
    for (const script of [bridgeScript(call, BASE, '/inbox/c1'), waitingScript(call)]) {
      const page = createPage({ bridge });
      page.run(script);
      assert.deepEqual(page.calls, calls, `${bridge} ${senderId}`);
      assert.deepEqual(page.loads, []);
    }
  }
});

test('hostile values reach the page exactly as they were and run nothing of their own', () => {
  const route = '/x"); window.pwned = 1; ("</script><script>window.pwned = 2</script>\u2028\u2029\\"\n{{ROUTE}}';
  const base = "https://app.quillmore.example/'\"+window.pwned=3+\"";
  for (const bridge of ['full', null]) {
    const page = createPage({ bridge });
    page.run(bridgeScript(navigateCall(route), base, route));
    assert.deepEqual(page.calls, bridge ? [['navigate', route]] : []);
    assert.deepEqual(page.loads, bridge ? [] : [base + route]);
    assert.equal(page.realm.window.pwned, undefined);
  }
  const page = createPage({ bridge: 'full' });
  page.run(waitingScript(conversationCall('c"1</script>\u2028', 'v:"\u2028', route)));
  assert.deepEqual(page.calls, [['openConversation', 'c"1</script>\u2028', 'v:"\u2028']]);
  assert.equal(page.realm.window.pwned, undefined);
});

test('the waiting script tries at once, then every 100 ms, and gives up after 100 tries without loading', () => {
  const page = createPage({ bridge: null, bootstrap: true });
  let tries = 0;
  Object.defineProperty(page.realm.window, '__quillmore', {
    get() {
      tries += 1;
      return undefined;
    },
  });
  page.run(waitingScript(navigateCall('/inbox')));
  assert.equal(tries, 1);
  let fired = 0;
  while (page.timers.length > fired) {
    assert.equal(page.timers[fired].ms, 100);
    page.timers[fired].callback();
    fired += 1;
  }
  assert.equal(tries, 100);
  assert.equal(page.timers.length, 99);
  assert.deepEqual(page.loads, []);
  assert.deepEqual(page.calls, []);
});

test('the waiting script calls the bridge object once it appears, and stops trying', () => {
  for (const appearsAt of [1, 2, 50, 100]) {
    const page = createPage({ bridge: null });
    const bridge = { navigate: (route) => page.calls.push(['navigate', route]) };
    let tries = 0;
    Object.defineProperty(page.realm.window, '__quillmore', {
      get() {
        tries += 1;
        if (tries === appearsAt - 1) return { navigate: 'not yet a function' };
        return tries >= appearsAt ? bridge : undefined;
      },
    });
    page.run(waitingScript(navigateCall('/?settings=profile')));
    for (let fired = 0; fired < page.timers.length; fired += 1) page.timers[fired].callback();
    assert.equal(tries, appearsAt, `appears at ${appearsAt}`);
    assert.equal(page.timers.length, appearsAt - 1);
    assert.deepEqual(page.calls, [['navigate', '/?settings=profile']]);
    assert.deepEqual(page.loads, []);
  }
});
