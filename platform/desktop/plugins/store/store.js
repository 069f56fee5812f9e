// The page's `store` namespace: named key-value stores kept by the shell ("plugin:store|…").
// Values are JSON. A store saves itself after every change unless loaded with { autoSave: false }.
(function () {
  "use strict";
  var D = window.__DESKTOP__;
  if (!D || D.store) return;

  function invoke(cmd, args) { return D.core.invoke("plugin:store|" + cmd, args); }

  function Store(rid) { this.rid = rid; Object.freeze(this); }
  Store.prototype.set = function (key, value) {
    return invoke("set", { rid: this.rid, key: key, value: value === undefined ? null : value });
  };
  Store.prototype.get = function (key) {
    return invoke("get", { rid: this.rid, key: key }).then(function (r) { return r.exists ? r.value : undefined; });
  };
  Store.prototype.has = function (key) { return invoke("has", { rid: this.rid, key: key }); };
  Store.prototype.delete = function (key) { return invoke("delete", { rid: this.rid, key: key }); };
  Store.prototype.clear = function () { return invoke("clear", { rid: this.rid }); };
  Store.prototype.reset = function () { return invoke("reset", { rid: this.rid }); };
  Store.prototype.keys = function () { return invoke("keys", { rid: this.rid }); };
  Store.prototype.values = function () { return invoke("values", { rid: this.rid }); };
  Store.prototype.entries = function () { return invoke("entries", { rid: this.rid }); };
  Store.prototype.length = function () { return invoke("length", { rid: this.rid }); };
  Store.prototype.reload = function () { return invoke("reload", { rid: this.rid }); };
  Store.prototype.save = function () { return invoke("save", { rid: this.rid }); };
  Store.prototype.close = function () { return D.core.invoke("plugin:resources|close", { rid: this.rid }); };

  // options: { defaults?: object, autoSave?: boolean }
  function load(path, options) {
    return invoke("load", { path: String(path), options: options || {} }).then(function (rid) { return new Store(rid); });
  }
  function getStore(path) {
    return invoke("get_store", { path: String(path) }).then(function (rid) { return rid == null ? null : new Store(rid); });
  }

  Object.defineProperty(D, "store", {
    value: Object.freeze({ load: load, getStore: getStore, Store: Store }),
    enumerable: true
  });
})();
