// The start's stages as marks on the page's timeline ("qw:start:" and the stage), each once per
// page; the start-up benchmark reads them back to show what the first screen waited on.
import { useEffect } from "react";

const marked = new Set<string>();

export function markStart(stage: string): void {
  if (marked.has(stage) || typeof performance === "undefined") return;
  marked.add(stage);
  performance.mark(`qw:start:${stage}`);
}

/** Marks `stage` once the component has rendered with `reached` true. */
export function useStartMark(stage: string, reached = true): void {
  useEffect(() => {
    if (reached) markStart(stage);
  }, [stage, reached]);
}
