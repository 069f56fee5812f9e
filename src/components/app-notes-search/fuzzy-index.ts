import { htmlToMd, titleForMd } from "@quendelworth/utils";
import { TermIndex } from "./term-index";

/** One note in the quick-open index. */
export type NoteSearchEntity = { id: string; title: string; content: string };

/** A note as the index reads it: its text is converted only when the index needs it. */
export type NoteSource = { id: string; deleted: boolean; updatedAt: number; html: () => string };

export type TimingRecord = { opKind: string; duration: number; success: boolean; qw_log_metric: true };

export const EMPTY_QUERY_LIMIT = 50;
export const QUERY_LIMIT = 20;
const PREFIX_MIN_LENGTH = 3;
const FUZZY_MIN_LENGTH = 4;
const FULL_TEXT_MIN_LENGTH = 3;

const now = () => performance.now();

/** Converts a note for the index; null for a deleted note or one without text. */
export function noteEntity(source: NoteSource): NoteSearchEntity | null {
  if (source.deleted) return null;
  const content = htmlToMd(source.html());
  if (content.trim() === "") return null;
  return { id: source.id, title: titleForMd(content), content };
}

/**
 * Matching and ranking, in the fuzzy-search library's terms: a short prefix or a fuzzy short word stands for
 * most of the text's words, so prefixes from three letters, typos from four, one edit at most; every word of
 * the query must match; the title counts twice.
 */
export const SEARCH_OPTIONS = {
  fields: ["title", "content"],
  prefix: (term: string) => term.length >= PREFIX_MIN_LENGTH,
  fuzzy: (term: string): number | false => (term.length >= FUZZY_MIN_LENGTH ? 0.2 : false),
  maxFuzzy: 1,
  combineWith: "AND",
  boost: { title: 2 },
} as const;

/** One or two letters: titles only, by prefix, until the query grows. */
export const SHORT_SEARCH_OPTIONS = { ...SEARCH_OPTIONS, fields: ["title"], prefix: () => true } as const;

const FIELDS = ["title", "content"];
const texts = (entity: NoteSearchEntity) => [entity.title, entity.content];

/**
 * The search index of a workspace's notes. `search` answers a query; `refresh` takes the workspace's notes
 * again and converts only those changed since they were read (new, edited, deleted or emptied), so a cached
 * index still finds a note made or renamed after it was built; only those notes are indexed again, and the
 * index then answers as one built anew.
 */
export class NoteIndex {
  private terms: TermIndex;
  /** Indexed entities in the notes' order, newest first, and each one's slot in the term index. */
  private order: NoteSearchEntity[] = [];
  private slots = new Map<NoteSearchEntity, number>();
  private bySlot: NoteSearchEntity[] = [];
  /** The time of each note's text as last read, indexed or not. */
  private readonly seen = new Map<string, number>();

  constructor(sources: readonly NoteSource[], log: (record: TimingRecord) => void = () => {}) {
    let start = now();
    const entities: NoteSearchEntity[] = [];
    for (const source of sources) {
      this.seen.set(source.id, source.updatedAt);
      const entity = noteEntity(source);
      if (entity) entities.push(entity);
    }
    log({ opKind: "fuzzy-index-parse-notes", duration: now() - start, success: true, qw_log_metric: true });
    start = now();
    this.terms = new TermIndex(FIELDS, entities.map(texts));
    this.indexed(entities, entities.map((_, i) => i));
    log({ opKind: "fuzzy-index-create", duration: now() - start, success: true, qw_log_metric: true });
  }

  /** The first 50 notes for the empty text, else the best 20 matches. */
  search = (text: string): NoteSearchEntity[] => {
    if (text === "") return this.order.slice(0, EMPTY_QUERY_LIMIT);
    const short = text.trim().length < FULL_TEXT_MIN_LENGTH;
    return this.terms.search(text, short ? SHORT_SEARCH_OPTIONS : SEARCH_OPTIONS, QUERY_LIMIT).map((hit) => this.bySlot[hit.doc]!);
  };

  private indexed(order: NoteSearchEntity[], slots: readonly number[]) {
    this.order = order;
    this.slots = new Map(order.map((entity, i) => [entity, slots[i]!]));
    this.bySlot = [];
    order.forEach((entity, i) => (this.bySlot[slots[i]!] = entity));
  }

  /** Brings the index up to `sources`; true when anything changed. */
  refresh(sources: readonly NoteSource[]): boolean {
    const byId = new Map(this.order.map((entity) => [entity.id, entity]));
    let changed = false;
    const live = new Set<string>();
    const order: NoteSearchEntity[] = [];
    for (const source of sources) {
      live.add(source.id);
      let entity = byId.get(source.id) ?? null;
      if (this.seen.get(source.id) !== source.updatedAt || (source.deleted && entity)) {
        this.seen.set(source.id, source.updatedAt);
        entity = noteEntity(source);
        changed = true;
      }
      if (entity) order.push(entity);
    }
    for (const entity of this.order) {
      if (live.has(entity.id)) continue;
      this.seen.delete(entity.id);
      changed = true;
    }
    for (const id of [...this.seen.keys()]) if (!live.has(id)) this.seen.delete(id);
    if (changed || order.length !== this.order.length || order.some((entity, i) => entity !== this.order[i])) {
      // kept notes keep their slots; new and changed ones are indexed, and the others taken out
      const kept = new Set(order);
      const removed = this.order.filter((entity) => !kept.has(entity)).map((entity) => this.slots.get(entity)!);
      let slots = this.terms.update(order.map((entity) => this.slots.get(entity) ?? texts(entity)), removed);
      if (!slots) {
        // the kept notes came in another order: a new index follows it
        this.terms = new TermIndex(FIELDS, order.map(texts));
        slots = order.map((_, i) => i);
      }
      this.indexed(order, slots);
      changed = true;
    }
    return changed;
  }
}
