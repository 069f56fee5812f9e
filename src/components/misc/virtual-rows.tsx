import { observeElementRect, useVirtualizer, type Virtualizer } from "@tanstack/react-virtual";
import { type ReactNode, useLayoutEffect, useRef, useState } from "react";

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

export function VirtualRows({
  keys,
  scrollElement,
  estimateSize,
  renderRow,
  overscan = 6,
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
  renderRow: (key: string) => ReactNode;
  overscan?: number;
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
    if (typeof ResizeObserver === "undefined" || list.parentElement === null) return;
    const observer = new ResizeObserver(update);
    observer.observe(list.parentElement);
    return () => observer.disconnect();
  }, [scrollElement]);
  return (
    <div ref={listRef} className="relative w-full" style={{ height: virtualizer.getTotalSize() }}>
      {virtualizer.getVirtualItems().map((item) => (
        <div
          key={item.key}
          data-index={item.index}
          ref={virtualizer.measureElement}
          className="absolute left-0 top-0 w-full"
          style={{ transform: `translateY(${item.start - margin}px)` }}
        >
          {renderRow(keys[item.index]!)}
        </div>
      ))}
    </div>
  );
}
