// Loads the runtime into a page, so that the <object> and <embed> movies of
// the page play. It runs as the document is created, before there is any
// element to hang the runtime's script on: the script is added once the
// document has its root element, and only once a document. Local pages take
// the runtime's files from their folder on disk, which they may read, as
// they may not reach our scheme; other pages take them through the scheme.
// The host hands in `settings`: the runtime's folder as a file URL, and the
// servers the movies of local pages may reach through the host's relay.
(function (settings) {
  "use strict";
  if (window.__kivFlashRuntime) return;
  window.__kivFlashRuntime = true;
  if (window.RufflePlayer && window.RufflePlayer.newest) return;
  const local = location.protocol === "file:";
  const base = local ? settings.localRuntime : "kivflash://runtime/";
  const defaults = { publicPath: base, polyfills: true, autoplay: "on",
    unmuteOverlay: "hidden", splashScreen: false };
  if (local && settings.socketProxy.length) defaults.socketProxy = settings.socketProxy;
  window.RufflePlayer = window.RufflePlayer || {};
  window.RufflePlayer.config = Object.assign(defaults, window.RufflePlayer.config || {});

  function add() {
    const script = document.createElement("script");
    script.src = base + "ruffle.js";
    (document.head || document.documentElement).appendChild(script);
  }
  if (document.documentElement) {
    add();
    return;
  }
  const watch = new MutationObserver(() => {
    if (!document.documentElement) return;
    watch.disconnect();
    add();
  });
  watch.observe(document, { childList: true });
})
