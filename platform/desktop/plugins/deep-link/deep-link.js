// deepLink: the link the program was opened with (none is acted on) and opened-link events.
(function () {
  "use strict";
  var D = window.__DESKTOP__;
  if (!D) return;
  function invoke(cmd, args) {
    return D.core.invoke("plugin:deep-link|" + cmd, args || {});
  }
  Object.defineProperty(D, "deepLink", {
    enumerable: true,
    value: Object.freeze({
      getCurrent: function () {
        return invoke("get_current");
      },
      // handler receives the list of opened addresses; resolves to a function that stops listening
      onOpenUrl: function (handler) {
        return D.event.listen("deep-link://new-url", function (e) {
          handler(e.payload);
        });
      },
      register: function (protocol) {
        return invoke("register", { protocol: protocol });
      },
      unregister: function (protocol) {
        return invoke("unregister", { protocol: protocol });
      },
      isRegistered: function (protocol) {
        return invoke("is_registered", { protocol: protocol });
      },
    }),
  });
})();
