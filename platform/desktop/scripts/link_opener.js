// Clicked links to another origin (target "_blank", or Control/Shift held) open outside the window.
(function () {
  "use strict";
  const root = window.__DESKTOP__;
  if (!root || window.__DESKTOP_LINKS__) return;
  Object.defineProperty(window, "__DESKTOP_LINKS__", { value: true });
  const schemes = ["http:", "https:", "mailto:", "tel:"];
  window.addEventListener("click", (e) => {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    const target = e.composedPath ? e.composedPath()[0] : e.target;
    const link = target && target.closest ? target.closest("a") : null;
    if (!link || !link.href) return;
    if (!(link.target === "_blank" || e.ctrlKey || e.shiftKey)) return;
    let url;
    try {
      url = new URL(link.href, window.location.href);
    } catch (err) {
      return;
    }
    // Custom schemes have an opaque origin, so compare scheme and host.
    const here = window.location.protocol + "//" + window.location.host;
    if (url.protocol + "//" + url.host === here || !schemes.includes(url.protocol)) return;
    e.preventDefault();
    root.core.invoke("plugin:opener|open_url", { url: url.toString() }).catch((err) => console.error(err));
  });
})();
