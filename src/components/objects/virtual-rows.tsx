import { observeElementRect, useVirtualizer, type Virtualizer } from "@tanstack/react-virtual";
import { type ReactNode, useEffect, useLayoutEffect, useRef, useState } from "react";
import { ItemErrorBoundary } from "@/components/feedback";

// Rows of a long list drawn only while they are on screen (plus a few either side): a row off screen
// is unmounted, so whatever it loaded is let go. Row heights are measured as drawn.

/** The height assumed for a scroll box that has no layout yet (or none at all, as in tests). */
const UNLAID_HEIGHT = 800;

/** The box's size as laid out; a box without a height yet counts as a window's worth. */
const observeRect: typeof observeElementRect = (instance, cb) =>
  observeElementRect(instance, (rect) => cb(rect.height > 0 ? rect : { width: rect.width, height: UNLAID_HEIGHT }));

/** The distance from the top of the scrolled content of `scroller` to `element`. */
const offsetWithin = (element: HTMLElement, scroller: HTMLElement) =>
  element.getBoundingClientRect().top - scroller.getBoundingClientRect().top + scroller.scrollTop;

/** The nearest ancestor of `element` that scrolls vertically, or null. */
function scrollingAncestor(element: HTMLElement): HTMLElement | null {
  for (let at = element.parentElement; at; at = at.parentElement) {
    const { overflowY } = getComputedStyle(at);
    if (overflowY === "auto" || overflowY === "scroll") return at;
  }
  return null;
}

/**
 * Rows inside whatever box around them scrolls (a dialog's body, say); where none scrolls, every
 * row is drawn as a plain column.
 */
export function RowsInScroller({
  keys,
  estimateSize,
  renderRow,
  itemName = "item",
}: {
  keys: readonly string[];
  estimateSize: number;
  renderRow: (key: string) => ReactNode;
  itemName?: string;
}) {
  const probe = useRef<HTMLDivElement>(null);
  const [scroller, setScroller] = useState<HTMLElement | null | undefined>(undefined);
  useLayoutEffect(() => {
    if (probe.current) setScroller(scrollingAncestor(probe.current));
  }, []);
  if (scroller) return <VirtualRows keys={keys} scrollElement={scroller} estimateSize={estimateSize} renderRow={renderRow} itemName={itemName} />;
  return (
    <div ref={probe} className="w-full">
      {scroller === null &&
        keys.map((key) => (
          <div key={key}>
            <ItemErrorBoundary what={itemName}>{renderRow(key)}</ItemErrorBoundary>
          </div>
        ))}
    </div>
  );
}

export function VirtualRows({
  keys,
  scrollElement,
  estimateSize,
  renderRow,
  overscan = 6,
  onLastDrawn,
  itemName = "item",
}: {
  /** One stable key per row (a note id), in the order shown. */
  keys: readonly string[];
  /**
   * The element that scrolls (the rows may sit below other content in it), kept in its owner's
   * state through a callback ref: a parent's plain ref is not yet set when the rows' effects run.
   */
  scrollElement: HTMLElement | null;
  /** The expected height of a row in pixels, until it is measured. */
  estimateSize: number;
  renderRow: (key: string, index: number) => ReactNode;
  overscan?: number;
  /** Told the index of the last row drawn whenever it changes (-1 for none). */
  onLastDrawn?: (index: number) => void;
  /** What a row shows, for the notice that stands in for a row that fails to draw. */
  itemName?: string;
}) {
  const listRef = useRef<HTMLDivElement>(null);
  const [margin, setMargin] = useState(0);
  const virtualizer: Virtualizer<HTMLElement, Element> = useVirtualizer({
    count: keys.length,
    getScrollElement: () => scrollElement,
    estimateSize: () => estimateSize,
    getItemKey: (index) => keys[index] ?? index,
    observeElementRect: observeRect,
    scrollMargin: margin,
    overscan,
  });
  // where the rows start inside the scrolled content (content above them may change its height)
  useLayoutEffect(() => {
    const list = listRef.current;
    if (!list || !scrollElement) return;
    const update = () => setMargin(Math.max(0, Math.round(offsetWithin(list, scrollElement))));
    update();
    if (typeof ResizeObserver === "undefined") return;
    // what stands above the rows may grow or shrink: the scrolled content's boxes
    const observer = new ResizeObserver(update);
    for (const box of scrollElement.children) if (!box.contains(list) || box.parentElement === scrollElement) observer.observe(box);
    for (let at = list.parentElement; at && at !== scrollElement; at = at.parentElement) observer.observe(at);
    return () => observer.disconnect();
  }, [scrollElement]);
  const items = virtualizer.getVirtualItems();
  const last = items.at(-1)?.index ?? -1;
  useEffect(() => onLastDrawn?.(last), [last, onLastDrawn]);
  return (
    <div ref={listRef} className="relative w-full" style={{ height: virtualizer.getTotalSize() }}>
      {items.map((item) => (
        <div
          key={item.key}
          data-index={item.index}
          ref={virtualizer.measureElement}
          className="absolute left-0 top-0 w-full"
          style={{ transform: `translateY(${item.start - margin}px)` }}
        >
          <ItemErrorBoundary what={itemName}>{renderRow(keys[item.index]!, item.index)}</ItemErrorBoundary>
        </div>
      ))}
    </div>
  );
}

/**
 * Draws its content only while it is on screen or near it (a box of the last drawn height stands in
 * for it elsewhere), so what the content loads is let go of once it is scrolled far away.
 */
export function WhenOnScreen({ estimateSize, children }: { estimateSize: number; children: ReactNode }) {
  const box = useRef<HTMLDivElement>(null);
  const [near, setNear] = useState(false);
  const height = useRef(estimateSize);
  useLayoutEffect(() => {
    const element = box.current;
    if (!element) return;
    const { top, bottom } = element.getBoundingClientRect();
    setNear(bottom >= -UNLAID_HEIGHT && top <= window.innerHeight + UNLAID_HEIGHT);
    if (typeof IntersectionObserver === "undefined") return;
    const observer = new IntersectionObserver(
      ([entry]) => {
        // without a laid out viewport (as in tests) the first guess stands
        if (!entry?.rootBounds?.height) return;
        if (!entry.isIntersecting && element.offsetHeight > 0) height.current = element.offsetHeight;
        setNear(entry.isIntersecting);
      },
      { rootMargin: `${UNLAID_HEIGHT}px 0px` },
    );
    observer.observe(element);
    return () => observer.disconnect();
  }, []);
  return (
    <div ref={box} style={near ? undefined : { height: height.current }}>
      {near && children}
    </div>
  );
}
