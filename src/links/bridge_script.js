(function(){ var b = window.__quillmore; if (b && typeof b.navigate === 'function') { {{CALL}}; } else if (window.__QUILLMORE_DESKTOP) window.location.assign({{BASE_ADDRESS}} + {{ROUTE}}); })();
