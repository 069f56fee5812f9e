// The "updater" namespace: check for an update, then download and install it.
(function () {
  "use strict";
  const root = window.__DESKTOP__;
  if (!root) return;
  const { invoke, Channel, Resource } = root.core;

  class Update extends Resource {
    constructor(metadata) {
      super(metadata.rid);
      this.available = true;
      this.currentVersion = metadata.currentVersion;
      this.version = metadata.version;
      this.date = metadata.date;
      this.body = metadata.body;
      this.rawJson = metadata.rawJson;
    }
    async download(onEvent, options) {
      const onEventCh = new Channel((e) => onEvent && onEvent(e));
      try {
        await invoke("plugin:updater|download", Object.assign({ onEvent: onEventCh, rid: this.rid }, options || {}));
      } finally {
        onEventCh.close();
      }
    }
    async install() {
      return invoke("plugin:updater|install", { rid: this.rid });
    }
    async downloadAndInstall(onEvent, options) {
      const onEventCh = new Channel((e) => onEvent && onEvent(e));
      try {
        await invoke(
          "plugin:updater|download_and_install",
          Object.assign({ onEvent: onEventCh, rid: this.rid }, options || {}),
        );
      } finally {
        onEventCh.close();
      }
    }
  }

  async function check(options) {
    const metadata = await invoke("plugin:updater|check", Object.assign({}, options || {}));
    return metadata ? new Update(metadata) : null;
  }

  Object.defineProperty(root, "updater", { value: Object.freeze({ check, Update }), enumerable: true });
})();
