/** How long a focus request waits for its element (a note still loading) before it lapses. */
export const FOCUS_WAIT_LIMIT_MS = 15000;
/** How long typing is held for a note that no focus request claims (the note was open already). */
export const UNCLAIMED_HOLD_MS = 1000;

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

// ---- typing held for an editor that is on its way ----

let held: { text: string; timer: ReturnType<typeof setTimeout> } | null = null;
let requests = 0;

const keep = (event: KeyboardEvent) => {
  const active = document.activeElement;
  if (!held || (active && active !== document.body)) return;
  const text = typed(event);
  if (text === null) return;
  event.preventDefault();
  held.text += text;
};

const editable = (el: Element | null): el is HTMLElement =>
  el instanceof HTMLElement && (el.isContentEditable || el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement);

/** The hold ends unclaimed: what was kept goes where the keyboard is now, if that takes text. */
function lapse() {
  const text = releaseTyping();
  if (text && editable(document.activeElement)) replay(text);
}

/**
 * From now on, and for `limitMs`, what is typed with the focus on no control is kept for the editor
 * that comes next.
 */
export function holdTyping(limitMs = FOCUS_WAIT_LIMIT_MS): void {
  if (held) clearTimeout(held.timer);
  else window.addEventListener("keydown", keep, true);
  held = { text: held?.text ?? "", timer: setTimeout(lapse, limitMs) };
}

/** Ends the hold and gives what was typed meanwhile. */
export function releaseTyping(): string {
  if (!held) return "";
  const { text, timer } = held;
  clearTimeout(timer);
  window.removeEventListener("keydown", keep, true);
  held = null;
  return text;
}

/** The editing element of the open note `entryId`. */
export const noteEditorSelector = (entryId: string) => `[data-entry-id="${CSS.escape(entryId)}"] [contenteditable=true]`;

/**
 * A new note opens: the control that had the keyboard lets it go at once, so that what is typed next
 * goes into the new note (kept until its editor is there), not into the note or field before.
 */
export function typeIntoNextNote(): void {
  const active = document.activeElement;
  if (active instanceof HTMLElement && active !== document.body) active.blur();
  holdTyping(UNCLAIMED_HOLD_MS);
}

/**
 * Gives the keyboard focus to the element `find` returns, `delayMs` after the call, once it exists
 * and no dialog is open (a closing dialog hands the focus back to where it came from as it goes,
 * which would take it away again). What is typed meanwhile with the focus on no control is typed
 * into the element once it has the focus. Returns the call that withdraws the request; it lapses
 * after `limitMs` by itself.
 */
export function focusWhenReady(
  find: () => HTMLElement | null,
  { delayMs = 0, limitMs = FOCUS_WAIT_LIMIT_MS }: { delayMs?: number; limitMs?: number } = {},
): () => void {
  let settled = false;
  const timers: ReturnType<typeof setTimeout>[] = [];
  const observer = new MutationObserver(() => attempt());
  requests += 1;
  holdTyping(limitMs);
  function stop() {
    if (settled) return;
    settled = true;
    observer.disconnect();
    requests -= 1;
  }
  function attempt() {
    if (settled) return;
    const target = find();
    if (!target || document.querySelector(OPEN_DIALOG)) return;
    stop();
    // after the focus hand-back a dialog queues as it unmounts
    timers.push(
      setTimeout(() => {
        const text = releaseTyping();
        if (!target.isConnected) return;
        target.focus();
        if (text && document.activeElement === target) replay(text);
      }, 0),
    );
  }
  timers.push(
    setTimeout(() => {
      if (settled) return;
      observer.observe(document.body, { childList: true, subtree: true, attributes: true, attributeFilter: ["contenteditable", "role"] });
      attempt();
    }, delayMs),
    setTimeout(() => {
      stop();
      lapse();
    }, limitMs),
  );
  return () => {
    const pending = !settled;
    stop();
    timers.forEach(clearTimeout);
    // a request that follows at once (another note) takes the held typing over
    if (pending) setTimeout(() => requests === 0 && lapse(), 0);
  };
}
