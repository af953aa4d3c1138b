// The host's side of one player page: creates the runtime's player, hands it
// movies, reads its picture, and carries ExternalInterface calls both ways.
(function () {
  "use strict";
  const state = { player: null, options: {}, drawn: false, failure: "", background: "", pending: [],
    drawnNotice: "" };

  // The runtime reaches a page function named by a movie's
  // ExternalInterface.call by compiling "return (NAME)(...arguments);". Such
  // calls go to the host instead, as the control's FlashCall event did.
  const RealFunction = window.Function;
  const callOut = /^return \(([\s\S]*)\)\(\.\.\.arguments\);$/;
  function intercept(args) {
    if (args.length === 1 && typeof args[0] === "string") {
      const m = callOut.exec(args[0]);
      if (m) {
        const name = m[1];
        return function () { return callHost(name, Array.from(arguments)); };
      }
    }
    return null;
  }
  window.Function = new Proxy(RealFunction, {
    construct(target, args, newTarget) { return intercept(args) || Reflect.construct(target, args); },
    apply(target, self, args) { return intercept(args) || Reflect.apply(target, self, args); },
  });

  function esc(s) {
    return String(s).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
      .replace(/"/g, "&quot;").replace(/'/g, "&apos;");
  }
  function encode(v) {
    if (v === undefined) return "<undefined/>";
    if (v === null) return "<null/>";
    if (v === true) return "<true/>";
    if (v === false) return "<false/>";
    if (typeof v === "number") return "<number>" + v + "</number>";
    if (typeof v === "string") return "<string>" + esc(v) + "</string>";
    if (Array.isArray(v)) {
      return "<array>" + v.map((x, i) => '<property id="' + i + '">' + encode(x) + "</property>").join("") + "</array>";
    }
    if (typeof v === "object") {
      return "<object>" + Object.keys(v).map(k => '<property id="' + esc(k) + '">' + encode(v[k]) + "</property>").join("") + "</object>";
    }
    return "<null/>";
  }
  function decodeNode(n) {
    switch (n.nodeName) {
      case "undefined": return undefined;
      case "null": return null;
      case "true": return true;
      case "false": return false;
      case "number": return Number(n.textContent);
      case "string": return n.textContent;
      case "array": {
        const a = [];
        for (const p of n.children) a[Number(p.getAttribute("id"))] = p.firstElementChild ? decodeNode(p.firstElementChild) : undefined;
        return a;
      }
      case "object": {
        const o = {};
        for (const p of n.children) o[p.getAttribute("id")] = p.firstElementChild ? decodeNode(p.firstElementChild) : undefined;
        return o;
      }
    }
    return undefined;
  }
  function parse(xml) {
    const doc = new DOMParser().parseFromString(xml, "application/xml");
    if (doc.getElementsByTagName("parsererror").length) throw new Error("the XML cannot be read");
    return doc.documentElement;
  }
  function invokeXml(name, args) {
    return '<invoke name="' + esc(name) + '" returntype="xml"><arguments>' + args.map(encode).join("") + "</arguments></invoke>";
  }
  // The host answers synchronously, as the movie waits for the result.
  function callHost(name, args) {
    const answer = window.prompt("kivflash:FlashCall", invokeXml(name, args));
    if (!answer) return undefined;
    try { return decodeNode(parse(answer)); } catch (e) { return undefined; }
  }

  function create(options, shownCommand) {
    state.options = options;
    const ruffle = window.RufflePlayer.newest();
    const player = ruffle.createPlayer();
    player.id = "player";
    document.body.appendChild(player);
    state.player = player;
    const drawn = () => {
      if (state.player !== player || state.drawn) return;
      state.drawn = true;
      if (state.drawnNotice) console.info(state.drawnNotice);
    };
    if (shownCommand) {
      // The movie runs the command while the runtime runs the frame that
      // shows it; the runtime draws that frame before its tick ends, and a
      // task queued now runs after the tick.
      player.ruffle().addFSCommandHandler((command) => {
        if (command === shownCommand) setTimeout(drawn, 0);
      });
    } else {
      // The runtime shows the first frame once a frame's time has gone by
      // since it started, which was before the movie was read: drawn a page
      // frame after that time from now, and after a few frames of the
      // runtime's own.
      player.addEventListener("loadeddata", () => {
        const metadata = player.ruffle().metadata;
        const frameTime = 1000 / (metadata && metadata.frameRate > 0 ? metadata.frameRate : 24);
        const since = performance.now();
        let frames = 3;
        let due = false;
        const tick = (now) => {
          if (state.player !== player) return;
          if (--frames > 0 || !due) {
            due = due || now - since >= frameTime;
            requestAnimationFrame(tick);
            return;
          }
          drawn();
        };
        requestAnimationFrame(tick);
      });
    }
  }

  window.__kivFlash = {
    // With `shownCommand`, the movie runs the FSCommand of that name once
    // its frame is shown, and the picture counts as drawn from then on.
    load(url, options, shownCommand) {
      if (state.player) { state.player.remove(); state.player = null; }
      state.drawn = false;
      state.failure = "";
      state.pending = [];
      create(options, shownCommand);
      const config = Object.assign({
        url: url, autoplay: "on", unmuteOverlay: "hidden", splashScreen: false, letterbox: "off",
        allowScriptAccess: true, preferredRenderer: "canvas", warnOnUnsupportedContent: false,
        showSwfDownload: false, logLevel: "error", scale: "showAll", quality: "high",
      }, options);
      const player = state.player;
      player.ruffle().load(config).catch(e => {
        if (state.player === player) state.failure = String(e && e.message || e);
      });
      return true;
    },
    unload() {
      if (state.player) { state.player.remove(); state.player = null; }
      state.drawn = false;
      state.failure = "";
      state.pending = [];
      return true;
    },
    // Once a movie is drawn the page logs `text`, so that a host waiting for
    // the picture need not ask again and again.
    noticeWhenDrawn(text) { state.drawnNotice = String(text || ""); },
    state() {
      if (state.failure) return "failed: " + state.failure;
      if (!state.player) return "empty";
      return state.drawn ? "drawn" : "loading";
    },
    // The colour the host lays under a transparent stage ("" for none).
    setBackground(css) {
      state.background = css;
      document.body.style.background = css || "transparent";
    },
    // The picture's pixels as base64 text, or with `asBytes` as an
    // ArrayBuffer, which a host taking the result as bytes reads without the
    // text's encoding and decoding.
    grab(asBytes) {
      const canvas = state.player && state.player.shadowRoot && state.player.shadowRoot.querySelector("canvas");
      if (!canvas || !canvas.width || !canvas.height) return null;
      const picture = document.createElement("canvas");
      picture.width = canvas.width;
      picture.height = canvas.height;
      const ctx = picture.getContext("2d");
      if (state.background) { ctx.fillStyle = state.background; ctx.fillRect(0, 0, picture.width, picture.height); }
      ctx.drawImage(canvas, 0, 0);
      const data = ctx.getImageData(0, 0, canvas.width, canvas.height).data;
      if (asBytes) return { width: canvas.width, height: canvas.height, rgba: data.buffer };
      let text = "";
      for (let i = 0; i < data.length; i += 0x8000) text += String.fromCharCode.apply(null, data.subarray(i, i + 0x8000));
      return { width: canvas.width, height: canvas.height, rgba: btoa(text) };
    },
    callback(name, args) {
      if (!state.player) throw new Error("no movie is loaded");
      if (typeof state.player[name] !== "function") throw new Error("the movie offers no " + name);
      return state.player.ruffle().callExternalInterface(name, ...args);
    },
    // Calls a callback of the movie once the movie has offered it (its first
    // frame registers ours); gives up after ten seconds.
    drive(name, args) {
      const player = state.player;
      if (!player) return false;
      const started = Date.now();
      const attempt = () => {
        if (state.player !== player) return;
        if (typeof player[name] === "function") player.ruffle().callExternalInterface(name, ...args);
        else if (Date.now() - started < 10000) requestAnimationFrame(attempt);
      };
      attempt();
      return true;
    },
    // The request is the XML of an ExternalInterface invoke; so is the answer.
    callFunction(xml) {
      try {
        const invoke = parse(xml);
        if (invoke.nodeName !== "invoke") throw new Error("the request is no invoke element");
        const name = invoke.getAttribute("name");
        const args = [];
        const list = invoke.getElementsByTagName("arguments")[0];
        if (list) for (const n of list.children) args.push(decodeNode(n));
        return { ok: true, value: encode(this.callback(name, args)) };
      } catch (e) {
        return { ok: false, error: String(e && e.message || e) };
      }
    },
  };
})();
