// The bridge script (its own script world, top frame only): the first listener of the window, before
// any page script, it takes every message event, so no listener of the page sees one. A part of a
// long message goes to the handler without reply, so the page keeps no promise open for a part (the
// long message's answer comes as a script); any other message goes to the handler whose reply text
// it hands back to the page.
(function () {
  "use strict";
  const handlers = window.webkit.messageHandlers;
  const h = handlers["@DESKTOP_BRIDGE_HANDLER@"];
  const hp = handlers["@DESKTOP_PARTS_HANDLER@"];
  const send = h.postMessage.bind(h);
  const sendPart = hp.postMessage.bind(hp);
  const doc = document;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const Ev = CustomEvent;
  const PART_MARK = Number("@DESKTOP_PART_MARK@");
  const back = (r) => {
    if (typeof r === "string") dispatch.call(doc, new Ev("@DESKTOP_REPLY_EVENT@", { detail: r }));
  };
  window.addEventListener(
    "@DESKTOP_IPC_EVENT@",
    (e) => {
      e.stopImmediatePropagation();
      const t = e.detail;
      if (typeof t !== "string") return;
      if (t.charCodeAt(0) === PART_MARK) {
        sendPart(t);
        return;
      }
      send(t).then(back, () => {});
    },
    true,
  );
})();
