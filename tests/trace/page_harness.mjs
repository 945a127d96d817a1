// A fake browser window for the page-side trace script: the script runs in its own JavaScript
// realm (node:vm) over a window whose sockets, requests, history, document, timers and clock the
// test drives, and whose bridge records every `trace` invocation as the shell would receive it.
import fs from 'node:fs';
import vm from 'node:vm';
import { fileURLToPath } from 'node:url';

export const SCRIPT_PATH = fileURLToPath(
  new URL('../../src/trace/trace_page_script.js', import.meta.url));
const SCRIPT = fs.readFileSync(SCRIPT_PATH, 'utf8');

export const START_TIME = 1700000000000;

class PageEvent extends Event {
  constructor(type, fields = {}) {
    super(type);
    Object.assign(this, fields);
  }
}

function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
}

// Lets every pending promise reaction (the script's and the bridge's) run.
export function settle() {
  return new Promise((done) => setImmediate(done));
}

export function createPage({
  href = 'https://app.quillmore.example/inbox',
  subFrame = false,
  bridge = true,
} = {}) {
  const page = {
    clock: START_TIME,
    sockets: [],
    requests: [],
    intervals: [],
    traffic: [],
    // What the bridge does with an invocation; tests replace it to make it fail.
    answer: () => Promise.resolve(null),
  };

  const windowEvents = new EventTarget();

  const location = {};
  function setLocation(address) {
    const url = new URL(address, location.href);
    location.href = url.href;
    location.origin = url.origin;
    location.pathname = url.pathname;
  }
  setLocation(href);

  class FakeHistory {
    constructor() {
      this.entries = [];
    }
    pushState(state, title, url) {
      this.entries.push({ how: 'push', state, url });
      if (url !== undefined && url !== null) setLocation(String(url));
      return 'push result';
    }
    replaceState(state, title, url) {
      this.entries.push({ how: 'replace', state, url });
      if (url !== undefined && url !== null) setLocation(String(url));
      return 'replace result';
    }
  }

  class FakeDocument extends EventTarget {
    constructor() {
      super();
      this.visibilityState = 'visible';
      this.focused = true;
    }
    hasFocus() {
      return this.focused;
    }
  }

  class FakeWebSocket extends EventTarget {
    constructor(url, protocols) {
      super();
      this.url = String(url);
      this.protocols = protocols;
      this.readyState = FakeWebSocket.CONNECTING;
      this.sent = [];
      this.onopen = null;
      this.onmessage = null;
      this.onclose = null;
      page.sockets.push(this);
    }
    send(data) {
      if (arguments.length === 0) throw new TypeError('send needs data');
      this.sent.push(data);
    }
    close() {}
    // The server's side of the fake: fire an event as the browser would, listeners then handler.
    fire(type, fields) {
      const event = new PageEvent(type, fields);
      this.dispatchEvent(event);
      if (typeof this['on' + type] === 'function') this['on' + type](event);
    }
    open() {
      this.readyState = FakeWebSocket.OPEN;
      this.fire('open');
    }
    receive(data) {
      this.fire('message', { data });
    }
    closeWith(code) {
      this.readyState = FakeWebSocket.CLOSED;
      this.fire('close', { code, reason: '', wasClean: code === 1000 });
    }
  }
  Object.assign(FakeWebSocket, { CONNECTING: 0, OPEN: 1, CLOSING: 2, CLOSED: 3 });
  Object.assign(FakeWebSocket.prototype, { CONNECTING: 0, OPEN: 1, CLOSING: 2, CLOSED: 3 });

  class FakeRequest {
    constructor(input, init = {}) {
      this.url = new URL(String(input), location.href).href;
      this.method = String(init.method || 'GET').toUpperCase();
    }
  }

  // One declared parameter, as the browser's fetch has.
  function fetch(input) {
    const pending = deferred();
    page.requests.push({ input, init: arguments[1], thisValue: this, ...pending });
    return pending.promise;
  }

  const window = {
    URL,
    Request: FakeRequest,
    WebSocket: FakeWebSocket,
    fetch,
    location,
    history: new FakeHistory(),
    document: new FakeDocument(),
    setInterval(callback, ms) {
      page.intervals.push({ callback, ms });
      return page.intervals.length;
    },
    clearInterval(id) {
      page.intervals[id - 1] = null;
    },
    addEventListener: (...args) => windowEvents.addEventListener(...args),
    removeEventListener: (...args) => windowEvents.removeEventListener(...args),
    dispatchEvent: (event) => windowEvents.dispatchEvent(event),
  };
  window.window = window;
  window.self = window;
  window.top = subFrame ? {} : window;
  if (bridge) {
    window.__QUILLMORE__ = {
      invoke(command, args) {
        // The bridge carries arguments as JSON, so that is what the shell would see.
        page.traffic.push(JSON.stringify({ command, args }));
        return page.answer(command, args);
      },
    };
  }

  const context = vm.createContext(window);
  vm.runInContext('Date', context).now = () => page.clock;

  Object.assign(page, {
    window,
    context,
    FakeWebSocket,
    FakeRequest,
    realFetch: fetch,
    run() {
      vm.runInContext(SCRIPT, context, { filename: SCRIPT_PATH });
      return page;
    },
    // Runs code as the page's own script would, in the page's realm.
    eval(code) {
      return vm.runInContext(code, context);
    },
    // A one-second timer that fires `ms` after the previous firing (late when throttled).
    tick(ms = 1000) {
      page.clock += ms;
      for (const interval of page.intervals) {
        if (interval) interval.callback();
      }
    },
    events(name) {
      return page.sent.filter((record) => record.event === name).map((record) => record.data);
    },
    last(name) {
      const found = page.events(name);
      return found[found.length - 1];
    },
    fireWindow(type, fields) {
      windowEvents.dispatchEvent(new PageEvent(type, fields));
    },
    fireDocument(type, fields) {
      window.document.dispatchEvent(new PageEvent(type, fields));
    },
  });
  // The invocations as the shell receives them: [{ event, data }], in order.
  Object.defineProperty(page, 'sent', {
    get() {
      return page.traffic.map((text) => {
        const { command, args } = JSON.parse(text);
        if (command !== 'trace') throw new Error(`unexpected command ${command}`);
        return args;
      });
    },
  });
  return page;
}
