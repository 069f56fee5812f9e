// The "dialog" namespace: ask, confirm, message, open and save dialogs.
(function () {
  "use strict";
  const root = window.__DESKTOP__;
  if (!root) return;
  const invoke = root.core.invoke;
  const opts = (o) => (typeof o === "string" ? { title: o } : o || {});
  const dialog = Object.freeze({
    ask: (message, options) =>
      invoke("plugin:dialog|ask", Object.assign({ message: String(message) }, opts(options))),
    confirm: (message, options) =>
      invoke("plugin:dialog|confirm", Object.assign({ message: String(message) }, opts(options))),
    message: (message, options) =>
      invoke("plugin:dialog|message", Object.assign({ message: String(message) }, opts(options))),
    open: (options = {}) => invoke("plugin:dialog|open", { options }),
    save: (options = {}) => invoke("plugin:dialog|save", { options }),
  });
  Object.defineProperty(root, "dialog", { value: dialog, enumerable: true });
})();
