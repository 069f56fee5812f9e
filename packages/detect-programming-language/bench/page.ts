// Detection figures inside a browser page; the Chromium runner reads window.__FIGURES__.
import { measure, report } from "./measure";

measure()
  .then((figures) => Object.assign(window, { __FIGURES__: report("chromium", figures) }))
  .catch((error: unknown) => Object.assign(window, { __FIGURES__: `failed: ${String(error)}` }));
