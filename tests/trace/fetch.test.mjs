// The fetch wrapper: the real request starts first and its own promise goes back to the page;
// classified requests are reported when they settle.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { createPage, settle } from './page_harness.mjs';

const PAGE = 'https://app.quillmore.example/app/inbox';

// [what the page calls fetch with, the expected `what` or null]
const CLASSIFICATION = [
  [['https://api.quillmore.example/v1/team-chat'], 'team-chat'],
  [['/api/v1/team-chat?since=5'], 'team-chat'],
  [['/v1/team-chat', { method: 'POST' }], null],
  [['/v1/me'], 'me'],
  [['v1/me'], 'me'], // relative to /app/inbox: /app/v1/me
  [['/v1/me/'], null],
  [['/v1/mecca'], null],
  [['/v1/me', { method: 'get' }], 'me'],
  [['/v1/devices', { method: 'post' }], 'device'],
  [['/v1/devices'], null],
  [['/v1/devices', { method: 'PUT' }], null],
  [['/v1/devices/abc-1', { method: 'DELETE' }], 'device-removed'],
  [['/v1/devices/abc-1?force=1', { method: 'delete' }], 'device-removed'],
  [['/v1/devices/', { method: 'DELETE' }], null],
  [['/v1/devices/abc/keys', { method: 'DELETE' }], null],
  [['/v1/devices/abc', { method: 'POST' }], null],
  [['/auth/sign-in/email', { method: 'POST' }], 'sign-in'],
  [['/x/auth/sign-in/'], 'sign-in'],
  [['/auth/sign-in'], null],
  [['/auth/phone-number/verify', { method: 'PUT' }], 'sign-in'],
  [['/auth/phone-number/verify/again', { method: 'POST' }], null],
  [['/auth/sign-out', { method: 'POST' }], 'sign-out'],
  [['/auth/sign-out/'], null],
  [['/v1/teams'], null],
  // The first matching row wins.
  [['/auth/sign-in/v1/me'], 'me'],
  [['/auth/sign-in/auth/sign-out', { method: 'POST' }], 'sign-in'],
  // Requests: their method and address count unless the options name a method.
  [[{ request: ['/v1/devices', { method: 'POST' }] }], 'device'],
  [[{ request: ['/v1/devices', { method: 'POST' }] }, { method: 'GET' }], null],
  [[{ request: ['/v1/me', { method: 'POST' }] }, { method: 'GET' }], 'me'],
  [[{ request: ['/v1/me', { method: 'POST' }] }, {}], null],
  // A URL object counts by its address.
  [[{ url: 'https://api.quillmore.example/v1/me?token=x' }], 'me'],
];

function callArgs(page, args) {
  return args.map((arg) => {
    if (arg && arg.request) return new page.FakeRequest(...arg.request);
    if (arg && arg.url) return new URL(arg.url);
    return arg;
  });
}

test('requests are classified by method and path, first matching row first', async () => {
  for (const [args, what] of CLASSIFICATION) {
    const page = createPage({ href: PAGE }).run();
    page.window.fetch(...callArgs(page, args));
    page.requests[0].resolve({ status: 200 });
    await settle();
    const reported = page.events('fetch').map((data) => data.what);
    assert.deepEqual(reported, what ? [what] : [], JSON.stringify(args));
  }
});

test('a settled request reports its status and duration; a failed one status 0', async () => {
  const page = createPage({ href: PAGE }).run();
  const signOut = page.window.fetch('/auth/sign-out', { method: 'POST' });
  const me = page.window.fetch('/v1/me');
  page.clock += 250;
  page.requests[1].resolve({ status: 401 });
  await settle();
  page.clock += 1000;
  const failure = new TypeError('Load failed');
  page.requests[0].reject(failure);

  assert.equal(await me.then((response) => response.status), 401);
  await assert.rejects(signOut, (error) => error === failure);
  await settle();
  const reported = page.events('fetch').map(({ what, status, ms }) => ({ what, status, ms }));
  assert.deepEqual(reported, [
    { what: 'me', status: 401, ms: 250 },
    { what: 'sign-out', status: 0, ms: 1250 },
  ]);
  assert.equal(page.last('fetch').path, '/app/inbox');
});

test('the page gets the real request promise, started before anything else', () => {
  const page = createPage({ href: PAGE }).run();
  page.answer = () => {
    assert.fail('nothing may be reported before the request settles');
  };
  const options = { method: 'POST', body: '{}' };
  for (const args of [['/v1/devices', options], ['/somewhere/else']]) {
    const returned = page.window.fetch(...args);
    const started = page.requests[page.requests.length - 1];
    assert.equal(returned, started.promise);
    assert.deepEqual([started.input, started.init], [args[0], args[1]]);
  }
  // Called as the global function it is, fetch keeps its receiver.
  page.eval("fetch('/v1/me')");
  assert.equal(page.requests[2].thisValue, undefined);
  assert.equal(page.window.fetch.length, page.realFetch.length);
});

test('a request the wrapper cannot read is still made and returned', async () => {
  const page = createPage({ href: PAGE }).run();
  const options = {};
  Object.defineProperty(options, 'method', { get() { throw new Error('getter'); } });
  const returned = page.window.fetch('/v1/me', options);
  assert.equal(returned, page.requests[0].promise);
  page.requests[0].resolve({ status: 200 });
  await settle();
  assert.deepEqual(page.events('fetch'), []);
});
