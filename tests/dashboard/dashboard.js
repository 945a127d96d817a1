// The test dashboard's page: what the real dashboard does with the shell (invoke commands through
// the Page API, offer the bridge object) in small scenarios, each telling the test server what it
// saw through POST /report.
(function () {
  "use strict";

  // Tells this document apart from any later one in the same window.
  var token = Math.random().toString(36).slice(2);
  var surface = document.getElementById("surface");

  function report(name, value) {
    return fetch("/report", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ name: name, value: value }),
      keepalive: true
    });
  }

  // Every answer, fulfilled or rejected, as data: a missing "answer" key means undefined.
  function settle(command, args) {
    return window.__QUILLMORE__.invoke(command, args).then(
      function (answer) { return { command: command, args: args, ok: true, answer: answer }; },
      function (error) { return { command: command, args: args, ok: false, error: String(error) }; });
  }

  function inSequence(calls) {
    var results = [];
    return calls.reduce(function (previous, call) {
      return previous.then(function () {
        return settle(call[0], call[1]).then(function (result) { results.push(result); });
      });
    }, Promise.resolve()).then(function () { return results; });
  }

  function followLink(href, target) {
    var link = document.createElement("a");
    link.href = href;
    if (target) link.target = target;
    link.textContent = href;
    // Outside the surface, whose clicks are the test's.
    document.body.appendChild(link);
    link.click();
  }

  // The test's next command for this page: GET /command waits for one and answers empty when
  // none came in time, and the page asks again.
  function nextCommand() {
    return fetch("/command", { cache: "no-store" }).then(function (response) {
      return response.status === 200 ? response.json() : nextCommand();
    }, function () {
      return new Promise(function (resolve) { setTimeout(resolve, 200); }).then(nextCommand);
    });
  }

  function addFrame(src) {
    var frame = document.createElement("iframe");
    frame.src = src;
    surface.appendChild(frame);
  }

  // A frame without an origin of its own: it hands its findings to the dashboard to report.
  var DATA_FRAME = "<!doctype html><script>" +
    "Promise.all([['app_info', {}], ['ipc_check', { origin: 'data' }]].map(function (call) {" +
    "  return window.__QUILLMORE__.invoke(call[0], call[1]).then(" +
    "    function (answer) { return { command: call[0], ok: true, answer: answer }; }," +
    "    function (error) { return { command: call[0], ok: false, error: String(error) }; });" +
    "})).then(function (results) {" +
    "  parent.postMessage({ name: 'frame', value: { origin: location.origin, results: results } }, '*');" +
    "});</" + "script>";

  // What the dashboard prints. Its script asks for a command from the print window and reports the
  // outcome to the dashboard's server (a simple no-cors request: the page has no origin).
  var PRINTED = "<!doctype html><title>Receipt</title><h1>Receipt \u2116\u00a042</h1><p>Printed from the dashboard.</p>" +
    "<script>window.__QUILLMORE__.invoke('app_info', {}).then(" +
    "  function (answer) { return { ok: true, answer: answer }; }," +
    "  function (error) { return { ok: false, error: String(error) }; }" +
    ").then(function (result) {" +
    "  fetch('https://127.0.0.1/report', { method: 'POST', mode: 'no-cors'," +
    "    body: JSON.stringify({ name: 'print-window', value: { origin: location.origin, result: result } }) });" +
    "});</" + "script>";

  function state() { return { token: token, href: location.href }; }

  // The shell's DOM events, each reported with its detail and the bootstrap global as it is then.
  ["quillmore:notification-permission", "quillmore:push"].forEach(function (type) {
    window.addEventListener(type, function (event) {
      report("shell-event", { type: type, detail: event.detail, token: token, bootstrap: window.__QUILLMORE_DESKTOP || null });
    });
  });

  // The bridge object the shell calls for in-app routes and notification clicks.
  window.__quillmore = {
    navigate: function (route) { report("navigate", { route: route, token: token }); },
    openConversation: function (id, second) { report("openConversation", { id: id, second: second }); }
  };

  // What the test may ask of the page itself rather than of the shell (in the remote scenario).
  var pageActions = {
    // A link with a download attribute: the web view downloads the address, whatever it serves.
    "page:download": function (args) {
      var link = document.createElement("a");
      link.href = args.href;
      link.download = args.name;
      document.body.appendChild(link);
      link.click();
      return state();
    },
    // The layout width in CSS pixels, which the page zoom divides.
    "page:measure": function () { return { innerWidth: window.innerWidth, token: token }; },
    // One command invoked with each of a list of arguments, all in the same turn, as a busy page
    // does; each outcome is reported as "burst" once all have settled.
    "page:burst": function (args) {
      Promise.all(args.each.map(function (each) { return settle(args.command, each); })).then(function (results) {
        report("burst", { id: args.id, results: results });
      });
      return args.each.length;
    }
  };

  var scenarios = {
    handover: function () {},

    commands: function () {
      inSequence([
        ["app_info", {}],
        ["ipc_check", { origin: location.origin }],
        ["window_focused", {}],
        ["set_badge", { count: 7, needsHuman: 3, waiting: 4 }],
        ["set_badge", { count: -1 }],
        ["trace", { event: "dashboard.ready", data: { from: "test dashboard", answers: [1, "two"] } }]
      ]).then(function (results) {
        return report("commands", results);
      }).then(function () {
        // The web application's origin counts as the dashboard's own; a foreign site does not,
        // and neither does a frame of no origin (a data: address) that stays in the window.
        ["127.0.0.2", "127.0.0.3"].forEach(function (host) { addFrame("https://" + host + "/frame.html"); });
        window.addEventListener("message", function (event) {
          if (event.data && event.data.name === "frame") report("data-frame", event.data.value);
        });
        addFrame("data:text/html;charset=utf-8," + encodeURIComponent(DATA_FRAME));
      });
    },

    links: function () {
      if (location.pathname !== "/") return;  // the in-app page reached at the end
      // One link at a time: a navigation that starts while another awaits its decision may cancel it.
      // The test sees each address reach the system and then says the next link may go.
      followLink("https://127.0.0.3/elsewhere");
      nextCommand().then(function () {
        followLink("mailto:help@quillmore.example?subject=Hello");
        return nextCommand();
      }).then(function () {
        return report("links-followed", state());
      }).then(function () { followLink("/app/inside"); });
    },

    "new-windows": function () {
      // New windows need a user's click: the test clicks the window once per step.
      var steps = [
        function () { return { opened: window.open("https://127.0.0.3/popup") !== null }; },
        function () { followLink("https://127.0.0.1/app/new-window", "_blank"); return {}; }
      ];
      var clicks = 0;
      surface.addEventListener("click", function () {
        var number = ++clicks;
        var step = steps[number - 1];
        if (!step) return;
        var outcome = step();
        outcome.step = number;
        outcome.state = state();
        report("click", outcome);
      });
    },

    // The test drives the page: each command it queues is invoked and its outcome reported.
    remote: function () {
      function next() {
        fetch("/command", { cache: "no-store" }).then(function (response) {
          return response.status === 200 ? response.json() : null;
        }).then(function (command) {
          if (command) {
            var action = pageActions[command.command];
            var outcome = action ? Promise.resolve({ command: command.command, ok: true, answer: action(command.args) })
              : settle(command.command, command.args);
            outcome.then(function (result) {
              result.id = command.id;
              report("command", result);
            });
          }
          next();
        }, function () { setTimeout(next, 200); });
      }
      next();
    },

    print: function () {
      settle("print_html", { html: PRINTED, title: "Quillmore receipt" }).then(function (result) {
        report("print", result);
      });
    }
  };

  report("loaded", {
    token: token,
    href: location.href,
    historyLength: history.length,
    bootstrap: window.__QUILLMORE_DESKTOP || null,
    bridge: typeof (window.__QUILLMORE__ && window.__QUILLMORE__.invoke)
  });
  var scenario = scenarios[document.body.dataset.scenario];
  if (scenario) scenario();
  else report("unknown-scenario", document.body.dataset.scenario);
})();
