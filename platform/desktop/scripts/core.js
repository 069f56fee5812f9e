// The global object window.__DESKTOP__ and its core namespaces.
(function () {
  "use strict";
  if (window.__DESKTOP__) return;
  const ipc = window.__DESKTOP_IPC__;
  const init = window.__DESKTOP_INIT__ || { windowLabel: "main" };
  const ns = (o) => Object.freeze(o);
  // Puts methods on a class's prototype the way its body would: not enumerable.
  function addMethods(C, methods) {
    for (const [name, value] of Object.entries(methods))
      Object.defineProperty(C.prototype, name, { value, writable: true, configurable: true });
  }

  // ---- core: commands and callback channels ----
  const pending = new Map();
  const channels = new Map();
  let nextId = 1;
  let mockHandler = null;

  function invoke(cmd, args = {}) {
    return new Promise((resolve, reject) => {
      const id = nextId++;
      pending.set(id, { resolve, reject });
      try {
        const message = { id, cmd, args: JSON.parse(JSON.stringify(args === undefined ? {} : args)) };
        if (mockHandler) {
          Promise.resolve()
            .then(() => mockHandler(cmd, message.args))
            .then(
              (v) => __resolve(id, true, v === undefined ? null : v),
              (e) => __resolve(id, false, e && e.message ? e.message : String(e)),
            );
        } else {
          ipc.post(message);
        }
      } catch (e) {
        pending.delete(id);
        reject(e && e.message ? e.message : String(e));
      }
    });
  }

  function __resolve(id, ok, value) {
    const p = pending.get(id);
    if (!p) return;
    pending.delete(id);
    ok ? p.resolve(value) : p.reject(value);
  }

  class Channel {
    constructor(onmessage) {
      this.id = nextId++;
      this.onmessage = onmessage || (() => {});
      channels.set(this.id, this);
    }
    close() {
      channels.delete(this.id);
    }
    toJSON() {
      return { __channel: this.id };
    }
  }

  function __channel(id, message) {
    const ch = channels.get(id);
    if (!ch) return;
    if (message && typeof message === "object" && "__fetch" in message && Object.keys(message).length === 1) {
      invoke("plugin:__channel|fetch", { key: message.__fetch }).then((m) => ch.onmessage(m));
      return;
    }
    ch.onmessage(message);
  }

  class Resource {
    constructor(rid) {
      this.rid = rid;
    }
    async close() {
      return invoke("plugin:resources|close", { rid: this.rid });
    }
  }

  const core = ns({
    invoke,
    Channel,
    Resource,
    transformCallback(cb, once = false) {
      const ch = new Channel((m) => {
        if (once) ch.close();
        cb(m);
      });
      return ch.id;
    },
    convertFileSrc(path) {
      throw new Error("Local files are not served to the page: " + path);
    },
    isDesktop: () => true,
    __resolve,
    __channel,
  });

  // ---- dpi ----
  // Sizes and positions in logical or physical pixels; each converts by a scale into the other kind.
  const units = {};
  function unitClass(type, shape, [a, b]) {
    const other = type === "Logical" ? "Physical" : "Logical";
    const scaled = type === "Logical" ? (v, scale) => v * scale : (v, scale) => v / scale;
    const name = type + shape;
    units[name] = {
      [name]: class {
        constructor(first, second) {
          this.type = type;
          this[a] = first;
          this[b] = second;
        }
        ["to" + other](scale) {
          return new units[other + shape](scaled(this[a], scale), scaled(this[b], scale));
        }
        toJSON() {
          return { [type]: { [a]: this[a], [b]: this[b] } };
        }
      },
    }[name];
    return units[name];
  }
  const LogicalSize = unitClass("Logical", "Size", ["width", "height"]);
  const PhysicalSize = unitClass("Physical", "Size", ["width", "height"]);
  const LogicalPosition = unitClass("Logical", "Position", ["x", "y"]);
  const PhysicalPosition = unitClass("Physical", "Position", ["x", "y"]);
  const dpi = ns({ LogicalSize, PhysicalSize, LogicalPosition, PhysicalPosition });

  // ---- event ----
  const DesktopEvent = ns({
    WINDOW_RESIZED: "desktop://resize",
    WINDOW_MOVED: "desktop://move",
    WINDOW_CLOSE_REQUESTED: "desktop://close-requested",
    WINDOW_FOCUS: "desktop://focus",
    WINDOW_BLUR: "desktop://blur",
  });

  function targetOf(options) {
    const t = options && options.target;
    if (t === undefined || t === null) return { kind: "Any" };
    return typeof t === "string" ? { kind: "WebviewWindow", label: t } : t;
  }

  async function listen(event, handler, options) {
    const ch = new Channel((m) => handler(m));
    const eventId = await invoke("plugin:event|listen", { event, target: targetOf(options), handler: ch });
    return async () => {
      ch.close();
      await invoke("plugin:event|unlisten", { event, eventId });
    };
  }
  async function once(event, handler, options) {
    let unlisten = null;
    unlisten = await listen(
      event,
      (e) => {
        if (unlisten) unlisten();
        handler(e);
      },
      options,
    );
    return unlisten;
  }
  const emit = (event, payload) => invoke("plugin:event|emit", { event, payload });
  const emitTo = (target, event, payload) =>
    invoke("plugin:event|emit_to", { target: typeof target === "string" ? { kind: "WebviewWindow", label: target } : target, event, payload });
  const event = ns({ listen, once, emit, emitTo, WindowEvent: DesktopEvent });

  // ---- app ----
  const app = ns({
    getName: () => invoke("plugin:app|name"),
    getVersion: () => invoke("plugin:app|version"),
    getIdentifier: () => invoke("plugin:app|identifier"),
    getBundleType: () => invoke("plugin:app|bundle_type"),
    getFrameworkVersion: () => invoke("plugin:app|app_framework_version"),
    defaultWindowIcon: async () => {
      const rid = await invoke("plugin:app|default_window_icon");
      return rid === null ? null : new Image(rid);
    },
  });

  // ---- image ----
  class Image extends Resource {
    static async new(rgba, width, height) {
      return new Image(await invoke("plugin:image|new", { rgba: Array.from(rgba), width, height }));
    }
    static async fromBytes(bytes) {
      const data = bytes instanceof ArrayBuffer ? new Uint8Array(bytes) : bytes;
      return new Image(await invoke("plugin:image|from_bytes", { bytes: Array.from(data) }));
    }
    static async fromPath(path) {
      return new Image(await invoke("plugin:image|from_path", { path }));
    }
    async rgba() {
      return new Uint8Array(await invoke("plugin:image|rgba", { rid: this.rid }));
    }
    async size() {
      return invoke("plugin:image|size", { rid: this.rid });
    }
  }
  const image = ns({ Image });

  // ---- path ----
  const BaseDirectory = ns({
    Audio: 1, Cache: 2, Config: 3, Data: 4, LocalData: 5, Document: 6, Download: 7, Picture: 8, Public: 9,
    Video: 10, Resource: 11, Temp: 12, AppConfig: 13, AppData: 14, AppLocalData: 15, AppCache: 16, AppLog: 17,
    Desktop: 18, Executable: 19, Font: 20, Home: 21, Runtime: 22, Template: 23,
  });
  const dir = (directory) => () => invoke("plugin:path|resolve_directory", { directory });
  const path = ns({
    BaseDirectory,
    sep: () => "/",
    delimiter: () => ":",
    appDataDir: dir(14), appConfigDir: dir(13), appCacheDir: dir(16), appLocalDataDir: dir(15), appLogDir: dir(17),
    audioDir: dir(1), cacheDir: dir(2), configDir: dir(3), dataDir: dir(4), localDataDir: dir(5), documentDir: dir(6),
    downloadDir: dir(7), pictureDir: dir(8), publicDir: dir(9), videoDir: dir(10), resourceDir: dir(11),
    tempDir: dir(12), desktopDir: dir(18), executableDir: dir(19), fontDir: dir(20), homeDir: dir(21),
    runtimeDir: dir(22), templateDir: dir(23),
    resolveDirectory: (directory, p) => invoke("plugin:path|resolve_directory", { directory, path: p }),
    join: (...paths) => invoke("plugin:path|join", { paths }),
    resolve: (...paths) => invoke("plugin:path|resolve", { paths }),
    normalize: (p) => invoke("plugin:path|normalize", { path: p }),
    dirname: (p) => invoke("plugin:path|dirname", { path: p }),
    extname: (p) => invoke("plugin:path|extname", { path: p }),
    basename: (p, ext) => invoke("plugin:path|basename", { path: p, ext }),
    isAbsolute: (p) => invoke("plugin:path|is_absolute", { path: p }),
  });

  // ---- window ----
  const label = init.windowLabel || "main";
  class Window {
    constructor(windowLabel) {
      this.label = windowLabel;
    }
    static getCurrent() {
      return new Window(label);
    }
    static async getAll() {
      return (await invoke("plugin:window|get_all_windows")).map((l) => new Window(l));
    }
    _call(cmd, extra) {
      return invoke("plugin:window|" + cmd, Object.assign({ label: this.label }, extra));
    }
    listen(evt, handler) {
      return listen(evt, handler, { target: { kind: "Window", label: this.label } });
    }
    once(evt, handler) {
      return once(evt, handler, { target: { kind: "Window", label: this.label } });
    }
    emit(evt, payload) {
      return emit(evt, payload);
    }
    onFocusChanged(handler) {
      return Promise.all([
        this.listen("desktop://focus", (e) => handler(Object.assign({}, e, { payload: true }))),
        this.listen("desktop://blur", (e) => handler(Object.assign({}, e, { payload: false }))),
      ]).then((fns) => () => fns.forEach((f) => f()));
    }
    onResized(handler) {
      return this.listen("desktop://resize", handler);
    }
    onMoved(handler) {
      return this.listen("desktop://move", handler);
    }
    async onCloseRequested(handler) {
      return this.listen("desktop://close-requested", handler);
    }
    setSize(size) {
      return this._call("set_size", { value: size });
    }
    setPosition(position) {
      return this._call("set_position", { value: position });
    }
  }
  const windowCommands = {
    scaleFactor: "scale_factor", isFullscreen: "is_fullscreen", isMinimized: "is_minimized",
    isMaximized: "is_maximized", isFocused: "is_focused", isDecorated: "is_decorated", isResizable: "is_resizable",
    isMaximizable: "is_maximizable", isMinimizable: "is_minimizable", isClosable: "is_closable",
    isVisible: "is_visible", isEnabled: "is_enabled", isAlwaysOnTop: "is_always_on_top", title: "title",
    theme: "theme", center: "center", maximize: "maximize", toggleMaximize: "toggle_maximize",
    minimize: "minimize", show: "show", hide: "hide", close: "close", destroy: "destroy",
    setFocus: "set_focus", startDragging: "start_dragging",
  };
  // The window's size or position, in physical pixels.
  const measure = (cmd, Unit, [a, b]) =>
    async function () {
      const v = await this._call(cmd);
      return new Unit(v[a], v[b]);
    };
  addMethods(Window, {
    innerSize: measure("inner_size", PhysicalSize, ["width", "height"]),
    outerSize: measure("outer_size", PhysicalSize, ["width", "height"]),
    innerPosition: measure("inner_position", PhysicalPosition, ["x", "y"]),
    outerPosition: measure("outer_position", PhysicalPosition, ["x", "y"]),
  });
  for (const [method, cmd] of Object.entries(windowCommands)) {
    Window.prototype[method] = function () {
      return this._call(cmd);
    };
  }
  const window_ = ns({
    Window,
    getCurrentWindow: () => Window.getCurrent(),
    getAllWindows: () => Window.getAll(),
    currentMonitor: () => invoke("plugin:window|current_monitor"),
    primaryMonitor: () => invoke("plugin:window|primary_monitor"),
    availableMonitors: () => invoke("plugin:window|available_monitors"),
    monitorFromPoint: (x, y) => invoke("plugin:window|monitor_from_point", { x, y }),
    cursorPosition: () => invoke("plugin:window|cursor_position"),
  });

  // ---- webview, webviewWindow ----
  class Webview {
    constructor(webviewLabel) {
      this.label = webviewLabel;
      this.window = new Window(webviewLabel);
    }
    static getCurrent() {
      return new Webview(label);
    }
    static async getAll() {
      return (await invoke("plugin:webview|get_all_webviews")).map((w) => new Webview(w.label));
    }
    size() {
      return invoke("plugin:webview|webview_size", { label: this.label });
    }
    position() {
      return invoke("plugin:webview|webview_position", { label: this.label });
    }
    toggleDevtools() {
      return invoke("plugin:webview|internal_toggle_devtools", { label: this.label });
    }
    listen(evt, handler) {
      return listen(evt, handler, { target: { kind: "Webview", label: this.label } });
    }
  }
  const webview = ns({ Webview, getCurrentWebview: () => Webview.getCurrent(), getAllWebviews: () => Webview.getAll() });
  class WebviewWindow extends Window {
    static getCurrent() {
      return new WebviewWindow(label);
    }
  }
  const webviewWindow = ns({
    WebviewWindow,
    getCurrentWebviewWindow: () => WebviewWindow.getCurrent(),
    getAllWebviewWindows: async () => (await Window.getAll()).map((w) => new WebviewWindow(w.label)),
  });

  // ---- menu: native menus and items made by number ----
  // An item is sent as [rid, kind]; the native side answers items as [rid, id, kind].
  const itemKinds = {};
  function itemFrom(ref) {
    if (!ref) return null;
    const [rid, id, kind] = ref;
    const C = itemKinds[kind];
    return C ? new C(rid, id) : null;
  }
  function refOf(item) {
    return [item.rid, item.kind];
  }
  function positionOf(at) {
    if (!at) return undefined;
    return typeof at.toJSON === "function" ? at.toJSON() : { Logical: { x: at.x, y: at.y } };
  }
  const kindOf = new Map();
  // Methods that send the item's own command: method -> [command, name of its one argument].
  function itemCommands(C, table) {
    const methods = {};
    for (const [method, [cmd, arg]] of Object.entries(table))
      methods[method] = function (value) {
        return arg ? this._call(cmd, { [arg]: value }) : this._call(cmd);
      };
    addMethods(C, methods);
  }
  const textCommands = { text: ["text"], setText: ["set_text", "text"] };
  const enabledCommands = { isEnabled: ["is_enabled"], setEnabled: ["set_enabled", "enabled"] };
  class MenuItemBase extends Resource {
    constructor(rid, id) {
      super(rid);
      this.id = id;
      this.kind = kindOf.get(new.target);
    }
    static new(opts) {
      return MenuItemBase._create(this, kindOf.get(this), opts);
    }
    static async _create(C, kind, opts) {
      const options = Object.assign({}, opts || {});
      const action = options.action;
      delete options.action;
      const handler = new Channel((id) => action && action(id));
      if (options.icon && typeof options.icon === "object" && "rid" in options.icon) options.icon = options.icon.rid;
      if (Array.isArray(options.items)) options.items = options.items.map(refOf);
      const [rid, id] = await invoke("plugin:menu|new", { kind, options, handler });
      return new C(rid, id);
    }
    _call(cmd, extra) {
      return invoke("plugin:menu|" + cmd, Object.assign({ rid: this.rid, kind: this.kind }, extra));
    }
  }
  class MenuItemsBase extends MenuItemBase {
    append(items) {
      return this._call("append", { items: [].concat(items).map(refOf) });
    }
    prepend(items) {
      return this._call("prepend", { items: [].concat(items).map(refOf) });
    }
    insert(items, position) {
      return this._call("insert", { items: [].concat(items).map(refOf), position });
    }
    remove(item) {
      return this._call("remove", { item: refOf(item) });
    }
    async removeAt(position) {
      return itemFrom(await this._call("remove_at", { position }));
    }
    async items() {
      return (await this._call("items")).map(itemFrom);
    }
    async get(id) {
      return itemFrom(await this._call("get", { id }));
    }
    popup(at, window) {
      const label = window ? (typeof window === "string" ? window : window.label) : undefined;
      return this._call("popup", { window: label, at: positionOf(at) });
    }
  }
  class Menu extends MenuItemsBase {
    static async default() {
      const [rid, id] = await invoke("plugin:menu|create_default");
      return new Menu(rid, id);
    }
    async setAsAppMenu() {
      const prev = await this._call("set_as_app_menu");
      return prev ? new Menu(prev[0], prev[1]) : null;
    }
    async setAsWindowMenu(window) {
      const label = window ? (typeof window === "string" ? window : window.label) : undefined;
      const prev = await this._call("set_as_window_menu", { window: label });
      return prev ? new Menu(prev[0], prev[1]) : null;
    }
  }
  class Submenu extends MenuItemsBase {}
  itemCommands(Submenu, {
    ...textCommands,
    ...enabledCommands,
    setAsWindowsMenuForNSApp: ["set_as_windows_menu_for_nsapp"],
    setAsHelpMenuForNSApp: ["set_as_help_menu_for_nsapp"],
  });
  class MenuItem extends MenuItemBase {
    setAccelerator(accelerator) {
      return this._call("set_accelerator", { accelerator: accelerator || null });
    }
  }
  itemCommands(MenuItem, { ...textCommands, ...enabledCommands });
  class CheckMenuItem extends MenuItem {}
  itemCommands(CheckMenuItem, { isChecked: ["is_checked"], setChecked: ["set_checked", "checked"] });
  class IconMenuItem extends MenuItem {
    setIcon(icon) {
      return this._call("set_icon", { icon: icon && typeof icon === "object" ? icon.rid : icon === undefined ? null : icon });
    }
  }
  // new(opts): opts.item is "Separator" | "Copy" | ... | { About: metadata }, with an optional text.
  class PredefinedMenuItem extends MenuItemBase {}
  itemCommands(PredefinedMenuItem, textCommands);
  Object.assign(itemKinds, { Menu, Submenu, MenuItem, Check: CheckMenuItem, Icon: IconMenuItem, Predefined: PredefinedMenuItem });
  for (const [kind, C] of Object.entries(itemKinds)) kindOf.set(C, kind);
  const menu = ns({ Menu, Submenu, MenuItem, CheckMenuItem, IconMenuItem, PredefinedMenuItem });

  class TrayIcon extends Resource {
    constructor(rid, id) {
      super(rid);
      this.id = id;
    }
    static async new(options = {}) {
      const opts = Object.assign({}, options);
      const action = opts.action;
      const handler = new Channel((e) => action && action(e));
      delete opts.action;
      if (opts.icon && typeof opts.icon === "object" && "rid" in opts.icon) opts.icon = opts.icon.rid;
      if (opts.menu && typeof opts.menu === "object" && "rid" in opts.menu) opts.menu = [opts.menu.rid, "Menu"];
      const [rid, id] = await invoke("plugin:tray|new", { options: opts, handler });
      return new TrayIcon(rid, id);
    }
    static getById(id) {
      return invoke("plugin:tray|get_by_id", { id });
    }
    static removeById(id) {
      return invoke("plugin:tray|remove_by_id", { id });
    }
    setIcon(icon) {
      return invoke("plugin:tray|set_icon", { rid: this.rid, icon: icon && icon.rid !== undefined ? icon.rid : icon });
    }
    setMenu(m) {
      return invoke("plugin:tray|set_menu", { rid: this.rid, menu: m ? [m.rid, "Menu"] : null });
    }
    setTooltip(tooltip) {
      return invoke("plugin:tray|set_tooltip", { rid: this.rid, tooltip });
    }
    setTitle(title) {
      return invoke("plugin:tray|set_title", { rid: this.rid, title });
    }
    setVisible(visible) {
      return invoke("plugin:tray|set_visible", { rid: this.rid, visible });
    }
    setIconAsTemplate(asTemplate) {
      return invoke("plugin:tray|set_icon_as_template", { rid: this.rid, asTemplate });
    }
    setShowMenuOnLeftClick(onLeft) {
      return invoke("plugin:tray|set_show_menu_on_left_click", { rid: this.rid, onLeft });
    }
    setTempDirPath(p) {
      return invoke("plugin:tray|set_temp_dir_path", { rid: this.rid, path: p });
    }
  }
  const tray = ns({ TrayIcon });

  // ---- mocks: lets tests stand in for the native side ----
  const mocks = ns({
    mockIPC(handler) {
      mockHandler = handler;
    },
    clearMocks() {
      mockHandler = null;
    },
    isMocked: () => mockHandler !== null,
  });

  const root = {};
  const namespaces = { app, core, dpi, event, image, menu, mocks, path, tray, webview, webviewWindow, window: window_ };
  for (const [name, value] of Object.entries(namespaces)) {
    Object.defineProperty(root, name, { value, enumerable: true });
  }
  Object.defineProperty(window, "__DESKTOP__", { value: root, writable: false, configurable: false, enumerable: false });

  try {
    performance.mark("desktop:core");
  } catch (e) {
    /* no performance timeline */
  }
})();
