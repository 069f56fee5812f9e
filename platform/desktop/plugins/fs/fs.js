// The page's `fs` namespace: file operations through "plugin:fs|…". Only the writing commands are
// granted, and only inside the Downloads folder (BaseDirectory.Download); the reading functions are
// here for completeness and their commands are refused.
// Bytes travel to the shell as base64 text in `data`.
(function () {
  "use strict";
  var D = window.__DESKTOP__;
  if (!D || D.fs) return;

  // The same numbers as path.BaseDirectory of the core script.
  var names = ["Audio", "Cache", "Config", "Data", "LocalData", "Document", "Download", "Picture", "Public", "Video",
    "Resource", "Temp", "AppConfig", "AppData", "AppLocalData", "AppCache", "AppLog", "Desktop", "Executable", "Font",
    "Home", "Runtime", "Template"];
  var BaseDirectory = {};
  names.forEach(function (n, i) { BaseDirectory[n] = i + 1; });
  Object.freeze(BaseDirectory);

  function invoke(cmd, args) { return D.core.invoke("plugin:fs|" + cmd, args || {}); }

  function pathOf(p) {
    if (p instanceof URL) {
      if (p.protocol !== "file:") throw new TypeError("fs: only file: URLs are paths");
      return decodeURIComponent(p.pathname);
    }
    return String(p);
  }

  function toBytes(data) {
    if (data instanceof Uint8Array) return data;
    if (data instanceof ArrayBuffer) return new Uint8Array(data);
    if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
    if (Array.isArray(data)) return Uint8Array.from(data);
    throw new TypeError("fs: data must be a Uint8Array, an ArrayBuffer or an array of bytes");
  }

  function base64(bytes) {
    var s = "";
    for (var i = 0; i < bytes.length; i += 0x8000)
      s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(s);
  }

  function FileHandle(rid) { this.rid = rid; }
  FileHandle.prototype.write = function (data) {
    return invoke("write", { rid: this.rid, data: base64(toBytes(data)) });
  };
  FileHandle.prototype.truncate = function (len) { return invoke("ftruncate", { rid: this.rid, len: len || 0 }); };
  FileHandle.prototype.close = function () { return D.core.invoke("plugin:resources|close", { rid: this.rid }); };
  FileHandle.prototype.read = function (buffer) { return invoke("read", { rid: this.rid, len: buffer.byteLength }); };
  FileHandle.prototype.seek = function (offset, whence) {
    return invoke("seek", { rid: this.rid, offset: offset, whence: whence });
  };
  FileHandle.prototype.stat = function () { return invoke("fstat", { rid: this.rid }); };

  var api = {
    BaseDirectory: BaseDirectory,
    SeekMode: Object.freeze({ Start: 0, Current: 1, End: 2 }),
    FileHandle: FileHandle,

    // Writing: granted inside the Downloads folder.
    writeFile: function (path, data, options) {
      return Promise.resolve().then(function () {
        return invoke("write_file", { path: pathOf(path), data: base64(toBytes(data)), options: options || {} });
      });
    },
    writeTextFile: function (path, data, options) {
      return invoke("write_text_file", { path: pathOf(path), data: String(data), options: options || {} });
    },
    create: function (path, options) {
      return invoke("create", { path: pathOf(path), options: options || {} }).then(function (rid) {
        return new FileHandle(rid);
      });
    },
    mkdir: function (path, options) { return invoke("mkdir", { path: pathOf(path), options: options || {} }); },
    remove: function (path, options) { return invoke("remove", { path: pathOf(path), options: options || {} }); },
    rename: function (oldPath, newPath, options) {
      return invoke("rename", { oldPath: pathOf(oldPath), newPath: pathOf(newPath), options: options || {} });
    },
    copyFile: function (fromPath, toPath, options) {
      return invoke("copy_file", { fromPath: pathOf(fromPath), toPath: pathOf(toPath), options: options || {} });
    },
    truncate: function (path, len, options) {
      return invoke("truncate", { path: pathOf(path), len: len || 0, options: options || {} });
    },

    // Reading: not granted, refused by the shell.
    open: function (path, options) {
      return invoke("open", { path: pathOf(path), options: options || {} }).then(function (rid) {
        return new FileHandle(rid);
      });
    },
    readFile: function (path, options) { return invoke("read_file", { path: pathOf(path), options: options || {} }); },
    readTextFile: function (path, options) {
      return invoke("read_text_file", { path: pathOf(path), options: options || {} });
    },
    readTextFileLines: function (path, options) {
      return invoke("read_text_file_lines", { path: pathOf(path), options: options || {} });
    },
    readDir: function (path, options) { return invoke("read_dir", { path: pathOf(path), options: options || {} }); },
    exists: function (path, options) { return invoke("exists", { path: pathOf(path), options: options || {} }); },
    stat: function (path, options) { return invoke("stat", { path: pathOf(path), options: options || {} }); },
    lstat: function (path, options) { return invoke("lstat", { path: pathOf(path), options: options || {} }); },
    size: function (path) { return invoke("size", { path: pathOf(path) }); },
    watch: function (paths, cb, options) {
      return invoke("watch", { paths: [].concat(paths).map(pathOf), options: options || {}, onEvent: new D.core.Channel(cb) });
    },
    watchImmediate: function (paths, cb, options) { return api.watch(paths, cb, options); }
  };

  Object.defineProperty(D, "fs", { value: Object.freeze(api), enumerable: true });
})();
