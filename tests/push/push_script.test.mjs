// The script that tells the page the push registration: the bootstrap global's copy and the DOM
// event, with the view exactly as the shell wrote it.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { createRealm, fillTemplate, readScript } from '../support/page_script.mjs';

const PUSH_SCRIPT = readScript('push/push_script.js');

function publish(view, { withGlobal }) {
  const events = [];
  const realm = createRealm({ CustomEvent, dispatchEvent: (event) => events.push(event) });
  if (withGlobal) realm.run("window.__QUILLMORE_DESKTOP = { platform: 'linux', push: { state: 'pending' } };");
  realm.run(fillTemplate(PUSH_SCRIPT, { VIEW: view }));
  return { window: realm.window, events };
}

test('the view becomes the global push field and the detail of one quillmore:push event', () => {
  const view = '{"state":"registered","token":"00ff","bundleId":"com.vantorelle.quillmore.desktop","environment":"sandbox"}';
  const { window, events } = publish(view, { withGlobal: true });
  assert.deepEqual(structuredClone(window.__QUILLMORE_DESKTOP.push), JSON.parse(view));
  assert.equal(window.__QUILLMORE_DESKTOP.platform, 'linux');
  assert.equal(events.length, 1);
  assert.equal(events[0].type, 'quillmore:push');
  assert.equal(events[0].detail, window.__QUILLMORE_DESKTOP.push);
});

test('a page without the bootstrap global still hears the event and gets no global', () => {
  const { window, events } = publish('{"state":"failed","error":"no \\"network\\"\\n</script>"}', { withGlobal: false });
  assert.equal(window.__QUILLMORE_DESKTOP, undefined);
  assert.deepEqual(events.map((e) => [e.type, structuredClone(e.detail)]), [
    ['quillmore:push', { state: 'failed', error: 'no "network"\n</script>' }],
  ]);
});
