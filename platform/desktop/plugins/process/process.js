// process: end or restart the program.
(function () {
  "use strict";
  var D = window.__DESKTOP__;
  if (!D) return;
  Object.defineProperty(D, "process", {
    enumerable: true,
    value: Object.freeze({
      exit: function (code) {
        return D.core.invoke("plugin:process|exit", { code: code === undefined ? 0 : code });
      },
      relaunch: function () {
        return D.core.invoke("plugin:process|restart", {});
      },
    }),
  });
})();
