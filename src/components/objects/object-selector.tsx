import { defaultFilter } from "cmdk";
import { Check } from "lucide-react";
import { useRef, useState, type ReactNode } from "react";
import { ItemErrorBoundary } from "@/components/feedback";
import { Button } from "@/components/ui/button";
import { Command, CommandEmpty, CommandGroup, CommandInput, CommandItem, CommandList } from "@/components/ui/command";
import { Popover, PopoverContent, PopoverTrigger } from "@/components/ui/popover";
import { cn } from "@/lib/utils";
import { reportErrorToUser } from "@/logging";

// The popover picker of workspace objects. A kind plugs in with its entries and, if it can, a creation:
//   <ObjectSelector entries={tags.map(t => ({ id, keywords: [t.name, ...t.keywords], content: <TagOnList id /> }))}
//     selected={selectedTags} onSelect={onSelect} placeholder="Search or create tags..."
//     create={{ label: (text) => `Create tag "${text}"`, run: (text) => actions.createNewTag({ name: text }) }}>
//     <Button>...</Button>
//   </ObjectSelector>
// It only reports picks; the caller decides whether a pick links or unlinks.

export type SelectorEntry = { id: string; keywords: string[]; content: ReactNode };

/**
 * How much of an entry's keywords the search reads. The fuzzy match takes time that grows with the
 * square of the text (10,000 characters took over a second for each entry and keystroke), and a name
 * is whatever the member who wrote it made it.
 */
export const SEARCHED_LENGTH = 256;

/**
 * The search of a picker whose items' values are record ids, which nobody sees: an item with keywords
 * is matched by them only (a fuzzy match against an id's random letters showed unrelated entries).
 */
export const searchKeywords = (value: string, search: string, keywords?: string[]) =>
  defaultFilter((keywords?.length ? keywords.join(" ") : value).slice(0, SEARCHED_LENGTH), search);

/** Equal lists of plain records (field by field), for the equality checks of the loaders behind a picker. */
export const sameRecords = <T extends Record<string, unknown>>(a: readonly T[] | null, b: readonly T[] | null): boolean =>
  a === b ||
  (!!a && !!b && a.length === b.length && a.every((item, i) => Object.keys(item).every((key) => item[key] === b[i]![key])));

export type SelectorCreate = {
  /** The button's text for the current search text. */
  label: (text: string) => string;
  /** Creates the object from the search text and gives its id. */
  run: (text: string) => Promise<string> | string;
  /** Shown as a toast when `run` fails; without it the failure is not caught. */
  failureMessage?: string;
  /** True for a created id that must not be reported (e.g. an existing object given back that is already selected). */
  skipIf?: (id: string) => boolean;
};

export function ObjectSelector({
  entries,
  selected,
  onSelect,
  placeholder,
  create,
  emptyText,
  className,
  onOpenChange,
  itemName = "entry",
  children,
}: {
  /** Null while the objects load: nothing renders, not even the trigger. */
  entries: SelectorEntry[] | null;
  selected: readonly string[];
  onSelect: (id: string) => void;
  placeholder: string;
  create?: SelectorCreate;
  /** Shown when nothing matches and the kind cannot create. */
  emptyText?: string;
  className?: string;
  /** Told when the popover opens and closes (a kind may load its entries only while it is open). */
  onOpenChange?: (open: boolean) => void;
  /** What an entry is, for the notice that stands in for one that fails to draw. */
  itemName?: string;
  children: ReactNode;
}) {
  const [open, setOpen] = useState(false);
  const [search, setSearch] = useState("");
  const creation = useCreation(create, onSelect, () => setSearch(""));
  if (entries === null) return null;
  const chosen = new Set(selected);
  // the fuzzy match lists "2010" for "2011": with no entry of that very name, creation stays offered
  const offerBesideMatches = !!create && !!creation && unnamedMatch(entries, search);
  return (
    <Popover
      open={open}
      onOpenChange={(next) => {
        // closing keeps the text, so the content does not change while it fades out
        if (next) setSearch("");
        setOpen(next);
        onOpenChange?.(next);
      }}
    >
      <PopoverTrigger asChild>{children}</PopoverTrigger>
      <PopoverContent className={cn("w-72 p-0", className)} align="start">
        <Command
          filter={searchKeywords}
          onKeyDown={(event) => {
            // Enter picks the highlighted entry; with none shown it presses the create button
            if (event.key !== "Enter" || event.nativeEvent.isComposing || !creation) return;
            if (event.currentTarget.querySelector("[cmdk-item][data-selected=true]")) return;
            event.preventDefault();
            void creation.run(search);
          }}
        >
          <CommandInput placeholder={placeholder} value={search} onValueChange={setSearch} />
          <CommandList>
            <CommandEmpty className="p-1">
              {create && creation ? (
                <CreateButton create={create} creation={creation} text={search} />
              ) : (
                <div className="py-6 text-center text-sm">{emptyText}</div>
              )}
            </CommandEmpty>
            <CommandGroup>
              {entries.map((entry) => (
                <CommandItem
                  key={entry.id}
                  value={entry.id}
                  keywords={entry.keywords}
                  onSelect={() => onSelect(entry.id)}
                  className="group data-[selected=true]:bg-transparent"
                >
                  <span className="min-w-0 origin-left transition-transform group-data-[selected=true]:scale-110">
                    <ItemErrorBoundary what={itemName} inline>
                      {entry.content}
                    </ItemErrorBoundary>
                  </span>
                  {chosen.has(entry.id) && <Check aria-label="Selected" className="ml-auto h-4 w-4" />}
                </CommandItem>
              ))}
            </CommandGroup>
            {offerBesideMatches && (
              <div className="border-t p-1">
                <CreateButton create={create!} creation={creation!} text={search} />
              </div>
            )}
          </CommandList>
        </Command>
      </PopoverContent>
    </Popover>
  );
}

/** True when some entry matches `search` but none is named or keyed exactly so (case aside). */
export function unnamedMatch(entries: readonly SelectorEntry[], search: string): boolean {
  const wanted = search.trim().toLowerCase();
  if (wanted === "") return false;
  const matches = entries.filter((entry) => searchKeywords(entry.id, search, entry.keywords) > 0);
  return matches.length > 0 && !entries.some((entry) => entry.keywords.some((keyword) => keyword.trim().toLowerCase() === wanted));
}

type Creation = { pending: boolean; run: (text: string) => Promise<void> };

/** Creates from a search text once at a time: further requests wait until the running one has finished. */
function useCreation(create: SelectorCreate | undefined, onCreated: (id: string) => void, onDone: () => void): Creation | null {
  const running = useRef(false);
  const [pending, setPending] = useState(false);
  if (!create) return null;
  const run = async (text: string) => {
    if (running.current || text.trim() === "") return;
    running.current = true;
    setPending(true);
    try {
      const id = await create.run(text);
      if (!create.skipIf?.(id)) onCreated(id);
    } catch (error) {
      if (!create.failureMessage) throw error;
      reportErrorToUser(create.failureMessage)(error);
    } finally {
      running.current = false;
      setPending(false);
      onDone();
    }
  };
  return { pending, run };
}

/** The create button: in place of the entries when none matches, below them when none has the search text for name. */
function CreateButton({ create, creation, text }: { create: SelectorCreate; creation: Creation; text: string }) {
  return (
    <Button
      variant="ghost"
      size="sm"
      className="w-full justify-start"
      disabled={creation.pending || text.trim() === ""}
      onClick={() => void creation.run(text)}
    >
      {create.label(text)}
    </Button>
  );
}
