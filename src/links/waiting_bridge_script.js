(function(){ var n = 0; (function wait(){ var b = window.__quillmore; if (b && typeof b.navigate === 'function') { {{CALL}}; } else if (++n < 100) setTimeout(wait, 100); })(); })();
