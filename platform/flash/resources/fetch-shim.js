// This web engine's fetch() knows only the web's own schemes; the runtime
// fetches its WebAssembly module and the movies from ours. Requests for our
// scheme are made through XMLHttpRequest instead, which does know it.
(function () {
  "use strict";
  if (window.__kivFetchShim) return;
  window.__kivFetchShim = true;
  const realFetch = window.fetch.bind(window);
  window.fetch = function (input, init) {
    const url = typeof input === "string" ? input : (input instanceof URL ? input.href : input && input.url);
    if (!url || !String(url).startsWith("kivflash:")) return realFetch(input, init);
    return new Promise((resolve, reject) => {
      const xhr = new XMLHttpRequest();
      xhr.open("GET", String(url));
      xhr.responseType = "arraybuffer";
      xhr.onload = () => {
        const type = xhr.getResponseHeader("Content-Type") || "application/octet-stream";
        resolve(new Response(xhr.response, { status: 200, statusText: "OK", headers: { "Content-Type": type } }));
      };
      xhr.onerror = () => reject(new TypeError("cannot load " + url));
      xhr.send();
    });
  };
})();
