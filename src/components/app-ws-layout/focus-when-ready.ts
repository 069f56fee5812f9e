/** How long a focus request waits for its element (a note still loading) before it lapses. */
export const FOCUS_WAIT_LIMIT_MS = 15000;

const OPEN_DIALOG = "[role=dialog], [role=alertdialog]";

/** What a key-down typed: a character, a line break, or nothing to keep. */
function typed(event: KeyboardEvent): string | null {
  if (event.ctrlKey || event.metaKey || event.altKey || event.isComposing) return null;
  if (event.key === "Enter") return "\n";
  return [...event.key].length === 1 ? event.key : null;
}

/** Types `text` where the caret is, as the keys would have. */
function replay(text: string) {
  text.split("\n").forEach((line, i) => {
    if (i > 0) document.execCommand("insertParagraph");
    if (line) document.execCommand("insertText", false, line);
  });
}

/**
 * Gives the keyboard focus to the element `find` returns, `delayMs` after the call, once it exists
 * and no dialog is open (a closing dialog hands the focus back to where it came from as it goes,
 * which would take it away again). What is typed meanwhile with the focus on no control is kept and
 * typed into the element once it has the focus. Returns the call that withdraws the request; it
 * lapses after `limitMs` by itself.
 */
export function focusWhenReady(
  find: () => HTMLElement | null,
  { delayMs = 0, limitMs = FOCUS_WAIT_LIMIT_MS }: { delayMs?: number; limitMs?: number } = {},
): () => void {
  let settled = false;
  let kept = "";
  const timers: ReturnType<typeof setTimeout>[] = [];
  const observer = new MutationObserver(() => attempt());
  const keep = (event: KeyboardEvent) => {
    const active = document.activeElement;
    if (active && active !== document.body) return;
    const text = typed(event);
    if (text === null) return;
    event.preventDefault();
    kept += text;
  };
  function stop() {
    settled = true;
    observer.disconnect();
    window.removeEventListener("keydown", keep, true);
  }
  function attempt() {
    if (settled) return;
    const target = find();
    if (!target || document.querySelector(OPEN_DIALOG)) return;
    stop();
    // after the focus hand-back a dialog queues as it unmounts
    timers.push(
      setTimeout(() => {
        if (!target.isConnected) return;
        target.focus();
        if (kept && document.activeElement === target) replay(kept);
      }, 0),
    );
  }
  window.addEventListener("keydown", keep, true);
  timers.push(
    setTimeout(() => {
      if (settled) return;
      observer.observe(document.body, { childList: true, subtree: true, attributes: true, attributeFilter: ["contenteditable", "role"] });
      attempt();
    }, delayMs),
    setTimeout(stop, limitMs),
  );
  return () => {
    stop();
    timers.forEach(clearTimeout);
  };
}
