// The page's first script: window.__DESKTOP_INIT__ (the values handed to the page, frozen) and
// window.__DESKTOP_IPC__, whose post() hands each message, in parts when long, as a DOM event to the
// bridge script, and which settles the page's promises with the answers the bridge script hands back.
// The native side calls this function with the values and whether the window has the bridge.
(function (init, bridged) {
  "use strict";
  const IPC_EVENT = "@DESKTOP_IPC_EVENT@";
  const REPLY_EVENT = "@DESKTOP_REPLY_EVENT@";
  const PART_MARK = String.fromCharCode(Number("@DESKTOP_PART_MARK@"));
  const PART_CHARS = Number("@DESKTOP_PART_CHARS@");
  const freeze = (o) => {
    if (o && typeof o === "object") {
      Object.values(o).forEach(freeze);
      Object.freeze(o);
    }
    return o;
  };
  Object.defineProperty(window, "__DESKTOP_INIT__", { value: freeze(init) });
  // Messages travel as a DOM event to the bridge script, which runs in a script world of its own in
  // the top frame only; the native handler exists in that world alone, so no other frame can post
  // to it, whatever it knows.
  const doc = document;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const Ev = CustomEvent;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const isArray = Array.isArray;
  let parts = 0;
  Object.defineProperty(window, "__DESKTOP_IPC__", {
    value: Object.freeze({
      post(m) {
        if (!bridged) throw new Error("The native bridge is not available in this window");
        const text =
          '{"id":' + stringify(m.id) + ',"cmd":' + stringify(String(m.cmd)) + ',"args":' +
          stringify(m.args === undefined ? {} : m.args) + "}";
        const send = (t) => dispatch.call(doc, new Ev(IPC_EVENT, { detail: t }));
        if (text.length <= PART_CHARS) {
          send(text);
          return;
        }
        // Parts never split a surrogate pair, so each converts to UTF-8 on its own.
        const key = ++parts;
        const list = [];
        for (let i = 0; i < text.length; ) {
          let e = Math.min(i + PART_CHARS, text.length);
          const c = text.charCodeAt(e - 1);
          if (e < text.length && c >= 0xd800 && c <= 0xdbff) e--;
          list.push(text.slice(i, e));
          i = e;
        }
        list.forEach((p, n) => send(PART_MARK + key + ":" + n + ":" + list.length + ":" + p));
      },
    }),
  });
  // Answers come back from the bridge script as the text of a DOM event; the first listener of the
  // window takes it before any listener of the page.
  if (bridged)
    window.addEventListener(
      REPLY_EVENT,
      (e) => {
        e.stopImmediatePropagation();
        if (typeof e.detail !== "string") return;
        const a = parse(e.detail);
        const D = window.__DESKTOP__;
        if (D && isArray(a)) D.core.__resolve(a[0], a[1] === true, a[2]);
      },
      true,
    );
})
