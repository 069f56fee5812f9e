// The page's entry: the host page's splash is drawn first, then the application loads and starts
// (app-start.tsx). Loading its script before that frame would keep the window empty until the
// script had run.
function afterFirstFrame(start: () => void): void {
  if (typeof requestAnimationFrame !== "function") return void setTimeout(start, 0);
  requestAnimationFrame(() => setTimeout(start, 0));
}

afterFirstFrame(() => void import("./app-start"));
