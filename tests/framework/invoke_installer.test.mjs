// The page-side half of the invoke bridge, as the web-process extension installs it in each frame:
// `window.__QUILLMORE__.invoke` hands the command and its arguments as JSON text to the native
// `send`, and the promise it returns settles as the native side answers.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { createRealm, readScript } from '../support/page_script.mjs';

const INSTALLER = readScript('framework/gtk/webext/invoke_installer.js');

// A fresh frame with the bridge installed; `sent` records each call of the native half.
function createFrame() {
  const realm = createRealm();
  const sent = [];
  const install = realm.run(INSTALLER);
  assert.equal(typeof install, 'function');
  install((command, argsJson, resolve, reject) => sent.push({ command, argsJson, resolve, reject }));
  return { realm, window: realm.window, sent };
}

const isTypeError = (error) => error.name === 'TypeError';

test('the bridge is a frozen object that the page can neither replace nor remove', () => {
  const { realm, window } = createFrame();
  const descriptor = Object.getOwnPropertyDescriptor(window, '__QUILLMORE__');
  assert.deepEqual(
    { enumerable: descriptor.enumerable, configurable: descriptor.configurable, writable: descriptor.writable },
    { enumerable: false, configurable: false, writable: false });
  assert.ok(Object.isFrozen(window.__QUILLMORE__));
  assert.deepEqual(Object.keys(window.__QUILLMORE__), ['invoke']);
  const bridge = window.__QUILLMORE__;
  assert.throws(() => realm.run("'use strict'; window.__QUILLMORE__ = { invoke: null };"), isTypeError);
  assert.throws(() => realm.run("'use strict'; window.__QUILLMORE__.invoke = null;"), isTypeError);
  assert.equal(realm.run('delete window.__QUILLMORE__'), false);
  assert.equal(window.__QUILLMORE__, bridge);
});

test('invoke sends the command with its arguments as JSON and settles as the native side answers', async () => {
  const cases = [
    [{ title: 'Hi', count: 2 }, '{"title":"Hi","count":2}'],
    [undefined, 'null'],
    [null, 'null'],
    [['a', 1, true], '["a",1,true]'],
    ['text "q"\u2028', JSON.stringify('text "q"\u2028')],
    // What JSON cannot carry goes as null, as a missing argument would.
    [() => 1, 'null'],
  ];
  for (const [args, argsJson] of cases) {
    const { window, sent } = createFrame();
    const answer = window.__QUILLMORE__.invoke('notify', args);
    assert.deepEqual(sent.map(({ command, argsJson: text }) => [command, text]), [['notify', argsJson]]);
    sent[0].resolve(true);
    assert.equal(await answer, true);
  }

  const { window, sent } = createFrame();
  const refused = window.__QUILLMORE__.invoke('print_html', {});
  sent[0].reject('Command print_html not allowed by ACL');
  await assert.rejects(refused, (error) => error === 'Command print_html not allowed by ACL');
});

test('a command that is no text, or arguments JSON cannot write, reject without sending', async () => {
  const cyclic = {};
  cyclic.self = cyclic;
  const cases = [
    [42, {}],
    [undefined, {}],
    ['app_info\u0000trace', {}],
    ['trace', cyclic],
  ];
  for (const [command, args] of cases) {
    const { window, sent } = createFrame();
    await assert.rejects(window.__QUILLMORE__.invoke(command, args), isTypeError, String(command));
    assert.deepEqual(sent, []);
  }
});

test('what the page later does to Promise, JSON and TypeError does not change the bridge', async () => {
  const { realm, window, sent } = createFrame();
  const NativePromise = realm.run('Promise');
  const NativeTypeError = realm.run('TypeError');
  realm.run(`
    JSON.stringify = function () { return '"forged"'; };
    window.Promise = function () { throw new Error('page promise'); };
    window.TypeError = function () { return 'page error'; };
  `);
  const answer = window.__QUILLMORE__.invoke('trace', { event: 'x' });
  assert.ok(answer instanceof NativePromise);
  assert.equal(sent[0].argsJson, '{"event":"x"}');
  sent[0].resolve(null);
  assert.equal(await answer, null);
  await assert.rejects(window.__QUILLMORE__.invoke(7), (error) => error instanceof NativeTypeError);
});
