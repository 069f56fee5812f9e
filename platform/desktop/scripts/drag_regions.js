// Drag regions: a primary-button press on an element marked `data-desktop-drag-region` (or on
// plain content inside one) moves the window; a double press toggles maximise. Controls inside a
// region (buttons, links, fields) keep their clicks; `data-desktop-drag-region="false"` opts out.
(function () {
  "use strict";
  const root = window.__DESKTOP__;
  if (!root) return;
  const ATTR = "data-desktop-drag-region";
  const INTERACTIVE =
    "a[href],button,input,textarea,select,option,label,summary,[contenteditable]:not([contenteditable='false'])," +
    "[role=button],[role=link],[role=menuitem],[role=tab],[role=checkbox],[role=switch],[role=textbox],[role=slider]";

  function inRegion(target) {
    for (let el = target instanceof Element ? target : target && target.parentElement; el; el = el.parentElement) {
      if (el.hasAttribute(ATTR)) return el.getAttribute(ATTR) !== "false";
      if (el.matches(INTERACTIVE)) return false;
    }
    return false;
  }

  window.addEventListener("mousedown", (e) => {
    if (e.button !== 0 || e.defaultPrevented || e.detail > 2 || !inRegion(e.target)) return;
    e.preventDefault();
    const cmd = e.detail === 2 ? "plugin:window|internal_toggle_maximize" : "plugin:window|start_dragging";
    root.core.invoke(cmd, {}).catch(() => {});
  });
})();
