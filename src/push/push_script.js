(function(p){ var d = window.__QUILLMORE_DESKTOP; if (d) d.push = p; window.dispatchEvent(new CustomEvent('quillmore:push', { detail: p })); })({{VIEW}});
