// The script that tells a page the notification permission.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { createRealm, encode, fillTemplate, readScript } from '../support/page_script.mjs';

const SCRIPT = readScript('permission/permission_script.js');

// A page with the shell's bootstrap global (or without it) that records its DOM events.
function page({ bootstrap }) {
  const events = [];
  const realm = createRealm({
    CustomEvent: class {
      constructor(type, init) {
        this.type = type;
        this.detail = init.detail;
      }
    },
  });
  realm.window.dispatchEvent = (event) => events.push({ type: event.type, detail: structuredClone(event.detail) });
  if (bootstrap) realm.window.__QUILLMORE_DESKTOP = { notificationPermission: 'unknown', version: '1.0.5' };
  return { realm, events };
}

test('the permission reaches the bootstrap global and the page as an event', () => {
  for (const permission of ['granted', 'default', 'denied', 'silent', 'unknown']) {
    const { realm, events } = page({ bootstrap: true });
    realm.run(fillTemplate(SCRIPT, { PERMISSION: encode(permission) }));
    assert.deepEqual(realm.window.__QUILLMORE_DESKTOP, { notificationPermission: permission, version: '1.0.5' });
    assert.deepEqual(events, [{ type: 'quillmore:notification-permission', detail: { permission } }]);
  }
});

test('without the bootstrap global the event still fires and no global appears', () => {
  const { realm, events } = page({ bootstrap: false });
  realm.run(fillTemplate(SCRIPT, { PERMISSION: encode('denied') }));
  assert.equal(realm.window.__QUILLMORE_DESKTOP, undefined);
  assert.deepEqual(events, [{ type: 'quillmore:notification-permission', detail: { permission: 'denied' } }]);
});
