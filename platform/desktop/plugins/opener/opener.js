// opener: open addresses and folders with the desktop's default handlers.
(function () {
  "use strict";
  var D = window.__DESKTOP__;
  if (!D) return;
  function invoke(cmd, args) {
    return D.core.invoke("plugin:opener|" + cmd, args);
  }
  Object.defineProperty(D, "opener", {
    enumerable: true,
    value: Object.freeze({
      openUrl: function (url) {
        return invoke("open_url", { url: String(url) });
      },
      openPath: function (path) {
        return invoke("open_path", { path: String(path) });
      },
      revealItemInDir: function (path) {
        return invoke("reveal_item_in_dir", { path: String(path) });
      },
    }),
  });
})();
