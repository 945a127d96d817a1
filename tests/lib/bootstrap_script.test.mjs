// The bootstrap global that the main window's pages find before their own scripts run.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { createRealm, encode, fillTemplate, readScript } from '../support/page_script.mjs';

const BOOTSTRAP = readScript('bootstrap_script.js');

function runBootstrap(values) {
  const realm = createRealm();
  const sources = Object.fromEntries(Object.entries(values).map(([name, value]) => [name, encode(value)]));
  realm.run(fillTemplate(BOOTSTRAP, sources));
  return realm.window;
}

test('the bootstrap global carries the values and the initial permission and push states', () => {
  const cases = [
    { APP_URL: 'https://app.quillmore.example', VERSION: '1.0.5', FLAVOUR: 'prod', PLATFORM: 'linux' },
    // Values from outside reach the page as they are and run nothing.
    {
      APP_URL: "https://dash.example/a'b\"+(window.pwned=1)+\"",
      VERSION: '1.0.5</script><script>window.pwned=2</script>',
      FLAVOUR: 'beta "q"\u2028\u2029\\\n{{VERSION}}',
      PLATFORM: 'linux',
    },
  ];
  for (const values of cases) {
    const window = runBootstrap(values);
    assert.deepEqual(structuredClone(window.__QUILLMORE_DESKTOP), {
      appUrl: values.APP_URL,
      version: values.VERSION,
      flavour: values.FLAVOUR,
      platform: values.PLATFORM,
      nativeSound: true,
      notificationPermission: 'unknown',
      push: { state: 'pending' },
    });
    assert.equal(window.pwned, undefined);
  }
});
