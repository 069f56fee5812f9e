// Detection figures inside a browser page; the runners read window.__FIGURES__ (JSON).
import { measure } from "./measure";

measure()
  .then((figures) => Object.assign(window, { __FIGURES__: JSON.stringify(figures) }))
  .catch((error: unknown) => Object.assign(window, { __FIGURES__: `failed: ${String(error)}` }));
