import { htmlToMd, titleForMd } from "@quendelworth/utils";
import { WordIndex } from "@/lib/word-index";

/** One note in the quick-open index. */
export type NoteSearchEntity = { id: string; title: string; content: string };

/**
 * A note as the index reads it: its text is converted only when the index needs it; `updatedAt` changes
 * whenever the text does.
 */
export type NoteSource = { id: string; deleted: boolean; updatedAt: number; html: () => string };

export type TimingRecord = { opKind: string; duration: number; success: boolean; qw_log_metric: true };

export const EMPTY_QUERY_LIMIT = 50;
export const QUERY_LIMIT = 20;

const now = () => performance.now();

/** Converts a note for the index; null for a deleted note or one without text. */
export function noteEntity(source: NoteSource): NoteSearchEntity | null {
  if (source.deleted) return null;
  const content = htmlToMd(source.html());
  if (content.trim() === "") return null;
  return { id: source.id, title: titleForMd(leadingHeading(content) ?? content), content };
}

/** The first line when it is a level-1 heading: the title is then found without reading the whole note. */
function leadingHeading(markdown: string): string | null {
  if (!markdown.startsWith("# ")) return null;
  const end = markdown.indexOf("\n");
  return end === -1 ? markdown : markdown.slice(0, end);
}

type Converted = { updatedAt: number; deleted: boolean; entity: NoteSearchEntity | null };

/**
 * Each note's converted text as of its last change, kept between builds of an index so that a build
 * converts only the notes changed since the last one.
 */
export class NoteTextCache {
  private notes = new Map<string, Converted>();

  /** The note's entity, converted again only when its text or deletion changed. */
  read(source: NoteSource): NoteSearchEntity | null {
    const known = this.notes.get(source.id);
    if (known && known.updatedAt === source.updatedAt && known.deleted === source.deleted) return known.entity;
    const entity = noteEntity(source);
    this.notes.set(source.id, { updatedAt: source.updatedAt, deleted: source.deleted, entity });
    return entity;
  }

  /** Forgets every note but these. */
  keepOnly(ids: ReadonlySet<string>) {
    for (const id of this.notes.keys()) if (!ids.has(id)) this.notes.delete(id);
  }
}

const FIELDS = (entity: NoteSearchEntity) => [entity.title, entity.content];

/**
 * The search index of a workspace's notes. `search` answers a query; `refresh` takes the workspace's notes
 * again, converts only those changed since they were read and indexes only those again.
 */
export class NoteIndex {
  private readonly words = new WordIndex(2);
  /** Indexed entities in the notes' order, newest first. */
  private order: NoteSearchEntity[] = [];
  private readonly slots = new Map<NoteSearchEntity, number>();
  private readonly bySlot: NoteSearchEntity[] = [];
  private readonly texts: NoteTextCache;
  private readonly log: (record: TimingRecord) => void;

  constructor(sources: readonly NoteSource[], log: (record: TimingRecord) => void = () => {}, texts = new NoteTextCache()) {
    this.texts = texts;
    this.log = log;
    this.update(sources);
  }

  /** The first 50 notes for the empty text, else the best 20 matches. */
  search = (text: string): NoteSearchEntity[] => {
    if (text === "") return this.order.slice(0, EMPTY_QUERY_LIMIT);
    return this.words.search(text, QUERY_LIMIT).map((slot) => this.bySlot[slot]!);
  };

  /** Brings the index up to `sources`; true when anything changed. */
  refresh(sources: readonly NoteSource[]): boolean {
    return this.update(sources);
  }

  private update(sources: readonly NoteSource[]): boolean {
    let start = now();
    const order: NoteSearchEntity[] = [];
    const ids = new Set<string>();
    for (const source of sources) {
      // a note listed twice is indexed once, where it comes first
      if (ids.has(source.id)) continue;
      ids.add(source.id);
      const entity = this.texts.read(source);
      if (entity) order.push(entity);
    }
    this.texts.keepOnly(ids);
    this.log({ opKind: "fuzzy-index-parse-notes", duration: now() - start, success: true, qw_log_metric: true });
    start = now();
    // an entity is replaced when its note changes: the old one leaves, the new one is indexed
    const kept = new Set(order);
    let changed = false;
    for (const entity of this.order) {
      if (kept.has(entity)) continue;
      this.words.remove(this.slots.get(entity)!);
      this.slots.delete(entity);
      changed = true;
    }
    const added = order.filter((entity) => !this.slots.has(entity));
    // a first build packs the index once; later ones add the few changed notes to it
    const slots = this.order.length === 0 ? this.words.addAll(added.map(FIELDS)) : added.map((entity) => this.words.add(FIELDS(entity)));
    added.forEach((entity, i) => {
      this.slots.set(entity, slots[i]!);
      this.bySlot[slots[i]!] = entity;
      changed = true;
    });
    changed ||= order.length !== this.order.length || order.some((entity, i) => entity !== this.order[i]);
    if (changed) this.words.order(order.map((entity) => this.slots.get(entity)!));
    this.order = order;
    this.log({ opKind: "fuzzy-index-create", duration: now() - start, success: true, qw_log_metric: true });
    return changed;
  }
}
