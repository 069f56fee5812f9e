// globalShortcut: OS-global shortcuts; presses and releases arrive on the handler.
(function () {
  "use strict";
  var D = window.__DESKTOP__;
  if (!D) return;
  function list(shortcuts) {
    return Array.isArray(shortcuts) ? shortcuts : [shortcuts];
  }
  function invoke(cmd, args) {
    return D.core.invoke("plugin:global-shortcut|" + cmd, args || {});
  }
  Object.defineProperty(D, "globalShortcut", {
    enumerable: true,
    value: Object.freeze({
      // handler receives { shortcut, id, state: "Pressed" | "Released" }
      register: function (shortcuts, handler) {
        var channel = new D.core.Channel(handler);
        return invoke("register", { shortcuts: list(shortcuts), handler: channel });
      },
      unregister: function (shortcuts) {
        return invoke("unregister", { shortcuts: list(shortcuts) });
      },
      unregisterAll: function () {
        return invoke("unregister_all", {});
      },
      isRegistered: function (shortcut) {
        return invoke("is_registered", { shortcut: shortcut });
      },
    }),
  });
})();
