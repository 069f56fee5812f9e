// os: operating-system values handed to the page at load.
(function () {
  "use strict";
  var D = window.__DESKTOP__;
  if (!D) return;
  var init = window.__DESKTOP_INIT__ || {};
  var v = (init.plugins && init.plugins.os) || init.os || {};
  function value(key) {
    return function () {
      return v[key];
    };
  }
  Object.defineProperty(D, "os", {
    enumerable: true,
    value: Object.freeze({
      arch: value("arch"),
      eol: value("eol"),
      exeExtension: value("exe_extension"),
      family: value("family"),
      platform: value("platform"),
      type: value("type"),
      version: value("version"),
      hostname: function () {
        return D.core.invoke("plugin:os|hostname", {});
      },
      locale: function () {
        return D.core.invoke("plugin:os|locale", {});
      },
    }),
  });
})();
