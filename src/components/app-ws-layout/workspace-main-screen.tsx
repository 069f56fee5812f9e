import { useSearch } from "@tanstack/react-router";
import { ChevronLeft } from "lucide-react";
import { motion } from "motion/react";
import { useEffect, useRef, useState, useSyncExternalStore } from "react";
import { ChatContainer } from "@/components/app-ai-chat";
import { NotesCollectionsContainer } from "@/components/app-ws-collections";
import { NotePane } from "@/components/app-ws-frame/note-pane";
import { NotesFilterView } from "@/components/app-ws-notes-list";
import { NotesQuestsContainer } from "@/components/app-ws-quests";
import { ShortcutStringDisplay } from "@/components/gen-keyboard-shortcuts";
import { Button } from "@/components/ui/button";
import { Tabs, TabsContent, TabsList, TabsTrigger } from "@/components/ui/tabs";
import { useHotkeys } from "@/hotkeys";
import { useCoreAppNavActions } from "@/lib/nav-actions";
import { useWorkspaceSearchChange } from "@/lib/workspace/dialog-search";
import { isValidMenutab, menuTabSearch, readSearch } from "@/lib/workspace/search-params";
import { focusWhenReady, noteEditorSelector } from "./focus-when-ready";
import { computeLayout, magicBorder, SLIDE_SETTLE_MS } from "./layout";

const slide = { type: "tween", duration: 0.2, ease: "easeOut" } as const;
const fade = { type: "tween", duration: 0.3, ease: [0.25, 0.1, 0.35, 1] } as const;

function subscribeToResize(onChange: () => void): () => void {
  window.addEventListener("resize", onChange);
  return () => window.removeEventListener("resize", onChange);
}

const readWindowWidth = () => window.innerWidth - magicBorder;

/**
 * The window's inner width less its border, kept up to date on resize. Read again once subscribed, so a
 * resize between the first render and the subscription is not missed.
 */
export function useWindowWidth(): number {
  return useSyncExternalStore(subscribeToResize, readWindowWidth);
}

/** True while the menu lies over the content: at once when leaving the focus layout, 250 ms after entering it. */
export function useMenuOverlay(mode: "journal" | "focus"): boolean {
  const [overlay, setOverlay] = useState(mode === "focus");
  useEffect(() => {
    if (mode === "journal") {
      setOverlay(false);
      return;
    }
    const timer = setTimeout(() => setOverlay(true), SLIDE_SETTLE_MS);
    return () => clearTimeout(timer);
  }, [mode]);
  return overlay;
}

/** The chat and the open note side by side or one at a time, with the side menu. */
export function WorkspaceMainScreen({ entryId }: { entryId: string }) {
  const raw = useSearch({ from: "/app/$workspaceId" });
  const { mode, focus, menu } = readSearch(raw);
  const W = useWindowWidth();
  const overlay = useMenuOverlay(mode);
  const nav = useCoreAppNavActions();
  const layout = computeLayout({ W, mode, focus, menu });
  return (
    <div className="relative flex h-full w-full justify-between overflow-hidden" data-testid="main-screen">
      {layout.sheetOpen && (
        <div className="absolute left-0 top-0 z-20 h-screen w-screen bg-primary/10" data-testid="sheet-backdrop" onClick={nav.hideSideBar} />
      )}
      <div className="flex h-full min-w-0 flex-1 justify-center">
        <motion.div className="h-full overflow-hidden" data-testid="main-container" initial={false} animate={{ width: layout.main }} transition={slide}>
          <motion.div className="flex h-full" initial={false} animate={{ width: layout.strip, x: layout.offset }} transition={slide}>
            <motion.div className="h-full shrink-0" data-testid="chat-pane" initial={false} animate={{ width: layout.chat }} transition={slide}>
              <ChatContainer />
            </motion.div>
            <motion.div className="h-full shrink-0" initial={false} animate={layout.midTrigger} transition={fade}>
              <button
                type="button"
                className="h-full w-full overflow-hidden bg-sidebar text-sidebar-foreground hover:bg-sidebar-primary hover:text-sidebar-primary-foreground"
                tabIndex={layout.sliding ? 0 : -1}
                onClick={nav.toggleFocus}
              >
                <span className="select-none text-xs font-medium [text-orientation:mixed] [writing-mode:vertical-rl]">
                  {focus === "note" ? "Show Chat" : "Show Note"}
                </span>
              </button>
            </motion.div>
            <motion.div className="h-full shrink-0" data-testid="note-pane" initial={false} animate={{ width: layout.note }} transition={slide}>
              <NoteEditor entryId={entryId} rawFocus={raw.focus} />
            </motion.div>
          </motion.div>
        </motion.div>
      </div>
      <motion.aside
        className={`z-30 h-full shrink-0 overflow-hidden bg-background ${overlay ? "absolute right-0 top-0" : ""}`}
        data-testid="side-menu"
        initial={false}
        animate={{ width: layout.menu }}
        transition={slide}
      >
        <SideMenu />
      </motion.aside>
      <motion.div className="absolute top-10" initial={false} animate={{ right: layout.showMenuRight }} transition={slide}>
        <Button variant="outline" size="icon" aria-label="Show menu" className="h-8 w-8 rounded-full bg-transparent" onClick={nav.mountSideBar}>
          <ChevronLeft className="h-4 w-4" />
        </Button>
      </motion.div>
    </div>
  );
}

/**
 * The note, whose editor takes the keyboard focus 250 ms after `focus` becomes "note" (the panes'
 * slide), and as soon as it is there when another note opens while the note pane is in front
 * (`focus` "note", or absent): a new note, a link, the list, quick open.
 */
function NoteEditor({ entryId, rawFocus }: { entryId: string; rawFocus: string | undefined }) {
  const pane = useRef<HTMLDivElement>(null);
  const shown = useRef<{ focus: string | undefined; entryId: string } | null>(null);
  useEffect(() => {
    const before = shown.current;
    shown.current = { focus: rawFocus, entryId };
    const becameNote = rawFocus === "note" && before?.focus !== "note";
    const otherNote = before !== null && before.entryId !== entryId && (rawFocus ?? "note") === "note";
    if (!becameNote && !otherNote) return;
    const selector = noteEditorSelector(entryId);
    // the panes slide only when the chat was in front
    const slides = becameNote && (before === null || before.focus === "chat");
    return focusWhenReady(() => pane.current?.querySelector<HTMLElement>(selector) ?? null, {
      delayMs: slides ? SLIDE_SETTLE_MS : 0,
    });
  }, [rawFocus, entryId]);
  return (
    <div ref={pane} className="flex h-full flex-col">
      <NotePane entryId={entryId} />
    </div>
  );
}

function SideMenu() {
  const nav = useCoreAppNavActions();
  const hotkeys = useHotkeys();
  return (
    <div className="flex h-full w-[360px] flex-col">
      <Button
        variant="ghost"
        className="h-8 w-full shrink-0 rounded-none bg-sidebar text-sidebar-foreground hover:bg-sidebar-accent"
        onClick={nav.hideSideBar}
      >
        Hide menu
        <ShortcutStringDisplay shortcutStr={hotkeys.sideBar} />
      </Button>
      <div className="h-[calc(100%-2rem)]">
        <Menu />
      </div>
    </div>
  );
}

const TAB_BODY = "mt-0 h-[calc(100%-2rem-2px)] min-h-0";

/** The side menu's tabs: notes list, collections and todo items. */
export function Menu() {
  const { search, change } = useWorkspaceSearchChange();
  const { menuTab } = readSearch(search);
  const tab = "rounded-md data-[state=active]:bg-primary/15 data-[state=active]:shadow-none";
  return (
    <Tabs value={menuTab} onValueChange={(value) => isValidMenutab(value) && change(menuTabSearch(value))} className="h-full">
      <TabsList className="h-8 w-full justify-start rounded-none bg-background px-2">
        <TabsTrigger value="notes" className={tab}>
          Notes
        </TabsTrigger>
        <TabsTrigger value="collections" className={tab}>
          Collections
        </TabsTrigger>
        <TabsTrigger value="todos" className={tab}>
          Todo Items
        </TabsTrigger>
      </TabsList>
      <TabsContent value="notes" className={TAB_BODY}>
        <NotesFilterView />
      </TabsContent>
      <TabsContent value="collections" className={`${TAB_BODY} pb-2`}>
        <NotesCollectionsContainer />
      </TabsContent>
      <TabsContent value="todos" className={`${TAB_BODY} pb-2`}>
        <NotesQuestsContainer />
      </TabsContent>
    </Tabs>
  );
}
