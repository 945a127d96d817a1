// Quillmore notification trace, page side. Installed by the shell before the dashboard's own code
// while the notification trace is on; it reports what the dashboard hears and does about team
// messages through the `trace` command. It must never change how the page behaves, so every
// wrapper hands over to the original first or last, and every failure of its own is swallowed.
// It never reports message text, the chat socket's address (it carries the user's token) or the
// push token.
(function () {
  'use strict';

  try {
    if (window.top !== window || window.__quillmoreProbe) {
      return;
    }
    window.__quillmoreProbe = true;
  } catch (e) {
    return;
  }

  var WATCHED_SOCKET = /\/v1\/ws(\?|$)/;
  var TRACE_MARK = /\[nt:[A-Za-z0-9-]{1,40}\]/;
  var TICK_MS = 1000;

  var lag = 0;
  var socketCount = 0;

  function noop() {}

  // The bridge may not be in place yet when this script runs, so it is looked for at each send
  // rather than once.
  function findInvoke() {
    var bridge = window.__QUILLMORE__;
    if (!bridge || typeof bridge.invoke !== 'function') {
      return null;
    }
    return function (command, args) {
      return bridge.invoke(command, args);
    };
  }

  function send(event, data) {
    try {
      data = data || {};
      data.pt = Date.now();
      data.vis = window.document.visibilityState;
      data.focus = window.document.hasFocus();
      data.path = window.location.pathname;
      data.lag = lag;
      lag = 0;
      var invoke = findInvoke();
      if (!invoke) {
        return;
      }
      var pending = invoke('trace', { event: event, data: data });
      if (pending && typeof pending.then === 'function') {
        pending.then(noop, noop);
      }
    } catch (e) {
      // Tracing must never disturb the page.
    }
  }

  // A hidden page's timers are throttled; how late a one-second timer ran since the last event
  // tells whether the page could have heard a message in time.
  function startLagTimer() {
    var previous = Date.now();
    window.setInterval(function () {
      var now = Date.now();
      lag = Math.max(lag, now - previous - TICK_MS);
      previous = now;
    }, TICK_MS);
  }

  // Wrappers are defined rather than assigned so that they keep the attributes of what they
  // replace and never show up as new enumerable keys.
  function replace(owner, name, value) {
    var own = Object.getOwnPropertyDescriptor(owner, name);
    Object.defineProperty(owner, name, {
      value: value,
      writable: true,
      enumerable: own ? own.enumerable : false,
      configurable: true
    });
  }

  // Only text frames can carry the chat protocol; anything else is left unread so that no page
  // object's own conversion code runs on our behalf.
  function readFrame(data) {
    if (typeof data !== 'string') {
      return null;
    }
    var frame;
    try {
      frame = JSON.parse(data);
    } catch (e) {
      return null;
    }
    return frame && typeof frame === 'object' ? frame : null;
  }

  function traceMark(body) {
    if (typeof body !== 'string') {
      return null;
    }
    var found = TRACE_MARK.exec(body);
    return found ? found[0] : null;
  }

  function readIncoming(ws, data) {
    var frame = readFrame(data);
    if (!frame) {
      return;
    }
    if (frame.type === 'hello') {
      send('ws.hello', { ws: ws, userId: frame.userId });
    } else if (frame.type === 'inbox') {
      send('ws.inbox', { ws: ws, entries: Array.isArray(frame.entries) ? frame.entries.length : 0 });
    } else if (frame.type === 'event' && frame.event && frame.event.type === 'message.new') {
      var message = frame.event.message || {};
      send('ws.message', {
        ws: ws,
        msgId: message.id,
        convId: message.convId,
        senderId: message.senderId,
        kind: message.kind,
        mark: traceMark(message.body)
      });
    }
  }

  function readOutgoing(ws, data) {
    try {
      var frame = readFrame(data);
      if (frame && frame.type === 'app.state') {
        send('ws.appState', { ws: ws, state: frame.state });
      }
    } catch (e) {
      // The frame goes out whatever happened here.
    }
  }

  function watchSocket(socket) {
    var ws = ++socketCount;
    send('ws.new', { ws: ws });
    socket.addEventListener('open', function () {
      send('ws.open', { ws: ws });
    });
    socket.addEventListener('close', function (event) {
      send('ws.close', { ws: ws, code: event.code });
    });
    socket.addEventListener('message', function (event) {
      try {
        readIncoming(ws, event.data);
      } catch (e) {
        // A frame we cannot read is simply not reported.
      }
    });
    // The inherited send is looked up at call time, so a page subclass's own send (or one the
    // page installs later on the prototype) still runs exactly as it would without us.
    replace(socket, 'send', function (data) {
      readOutgoing(ws, data);
      return Object.getPrototypeOf(socket).send.apply(this, arguments);
    });
  }

  // A proxy keeps the constructor a real one for the page: `new` and subclassing, instanceof,
  // the prototype, the state constants and every other static stay the original's.
  function wrapWebSocket() {
    var RealWebSocket = window.WebSocket;
    if (typeof RealWebSocket !== 'function') {
      return;
    }
    var Wrapped = new Proxy(RealWebSocket, {
      construct: function (target, args, newTarget) {
        var socket = Reflect.construct(target, args, newTarget);
        try {
          if (args.length > 0 && WATCHED_SOCKET.test(String(args[0]))) {
            watchSocket(socket);
          }
        } catch (e) {
          // The page gets its socket whether or not we could watch it.
        }
        return socket;
      }
    });
    replace(window, 'WebSocket', Wrapped);
    try {
      // Natively a socket's constructor is the global WebSocket; keep it that way.
      var proto = RealWebSocket.prototype;
      var own = Object.getOwnPropertyDescriptor(proto, 'constructor');
      if (own && own.value === RealWebSocket && own.configurable) {
        Object.defineProperty(proto, 'constructor', {
          value: Wrapped,
          writable: own.writable,
          enumerable: own.enumerable,
          configurable: true
        });
      }
    } catch (e) {
      // Only the constructor's identity on the prototype is affected.
    }
  }

  function requestMethod(input, init) {
    if (init && init.method) {
      return String(init.method).toUpperCase();
    }
    var RequestClass = window.Request;
    if (typeof RequestClass === 'function' && input instanceof RequestClass && input.method) {
      return String(input.method).toUpperCase();
    }
    return 'GET';
  }

  function requestPath(input) {
    var RequestClass = window.Request;
    var address = typeof RequestClass === 'function' && input instanceof RequestClass
      ? input.url
      : String(input);
    return new window.URL(address, window.location.href).pathname;
  }

  // The first matching row wins.
  function classify(method, path) {
    if (method === 'GET' && path.endsWith('/v1/team-chat')) return 'team-chat';
    if (method === 'GET' && path.endsWith('/v1/me')) return 'me';
    if (method === 'POST' && path.endsWith('/v1/devices')) return 'device';
    if (method === 'DELETE' && /\/v1\/devices\/[^\/]+$/.test(path)) return 'device-removed';
    if (path.indexOf('/auth/sign-in/') !== -1 || path.endsWith('/auth/phone-number/verify')) {
      return 'sign-in';
    }
    if (path.endsWith('/auth/sign-out')) return 'sign-out';
    return null;
  }

  function wrapFetch() {
    var realFetch = window.fetch;
    if (typeof realFetch !== 'function') {
      return;
    }
    replace(window, 'fetch', function fetch(input) {
      var started = Date.now();
      var request = realFetch.apply(this, arguments);
      try {
        var what = classify(requestMethod(input, arguments[1]), requestPath(input));
        if (what && request && typeof request.then === 'function') {
          request.then(function (response) {
            send('fetch', { what: what, status: response ? response.status : 0, ms: Date.now() - started });
          }, function () {
            send('fetch', { what: what, status: 0, ms: Date.now() - started });
          });
        }
      } catch (e) {
        // Unclassifiable requests are not reported.
      }
      return request;
    });
  }

  function currentPath() {
    try {
      return window.location.pathname;
    } catch (e) {
      return null;
    }
  }

  function wrapHistory(name) {
    var history = window.history;
    var real = history && history[name];
    if (typeof real !== 'function') {
      return;
    }
    // Two named parameters keep the method's declared length.
    replace(history, name, function (state, title) {
      var from = currentPath();
      var result = real.apply(this, arguments);
      var to = currentPath();
      if (to !== from) {
        send('route', { from: from });
      }
      return result;
    });
  }

  function listen(target, type, listener) {
    try {
      target.addEventListener(type, listener);
    } catch (e) {
      // Without this listener the event simply goes unreported.
    }
  }

  function install(step) {
    try {
      step();
    } catch (e) {
      // Each part stands alone; one that cannot be installed leaves the others in place.
    }
  }

  install(startLagTimer);
  install(wrapWebSocket);
  install(wrapFetch);
  install(function () { wrapHistory('pushState'); });
  install(function () { wrapHistory('replaceState'); });

  listen(window.document, 'visibilitychange', function () {
    send('vis');
  });
  listen(window, 'focus', function () {
    send('focus');
  });
  listen(window, 'blur', function () {
    send('blur');
  });
  listen(window, 'quillmore:push', function (event) {
    var detail = (event && event.detail) || {};
    send('push', {
      state: detail.state,
      env: detail.environment,
      token: detail.token !== undefined && detail.token !== null
    });
  });
  listen(window, 'popstate', function () {
    send('route');
  });

  var origin = null;
  try {
    origin = window.location.origin;
  } catch (e) {
    // Reported as null.
  }
  send('page', { origin: origin });
})();
