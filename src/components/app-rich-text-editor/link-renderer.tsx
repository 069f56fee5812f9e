import { isQwObjectId } from "@quendelworth/shared-model";
import { isAllowedUri, type LinkRendererProps } from "@quendelworth/shared-tiptap";
import { useQuery } from "@tanstack/react-query";
import { ExternalLink, Loader2, Pencil } from "lucide-react";
import { useEffect, useState } from "react";
import { QuendelPrettyObjectLink } from "@/components/app-markdown/object-links";
import { ItemErrorBoundary } from "@/components/feedback";
import { Button } from "@/components/ui/button";
import { Input } from "@/components/ui/input";
import { Label } from "@/components/ui/label";
import { Popover, PopoverContent, PopoverTrigger } from "@/components/ui/popover";
import { Textarea } from "@/components/ui/textarea";
import { fetchDescription } from "./fetch-description";

export const NO_DESCRIPTION = "No description available";

/** Whether `description` is `fetched` written more than once, end to end. */
export const isRepeatedDescription = (description: string, fetched: string | undefined): boolean =>
  !!fetched && description.length > fetched.length && description === fetched.repeat(description.length / fetched.length);

/**
 * Asks for a description while the link has none, and writes the answer into the link. A link that
 * another editor inserted is left for that editor to write. A link that was already in the note
 * when it loaded may be open in several editors, each of which writes the answer; their writes meet
 * as the same text written twice, and every editor that fetched it writes it back once: all of them
 * delete the same copy, so the description is stored exactly once. Returns the description to show.
 */
function useAutomaticDescription({ href, description, updateLink, insertedRemotely }: LinkRendererProps): string {
  const allowed = !!href && isAllowedUri(href);
  const wanted = description.trim() === "" && allowed;
  const query = useQuery({
    queryKey: ["link-description", href],
    queryFn: () => fetchDescription({ url: href }),
    enabled: wanted,
  });
  const fetched = allowed ? query.data : undefined;
  const repeated = isRepeatedDescription(description, fetched);
  useEffect(() => {
    if (!fetched) return;
    if ((wanted && !insertedRemotely) || repeated) updateLink({ description: fetched });
  }, [fetched, wanted, repeated, insertedRemotely, updateLink]);
  return wanted ? fetched || description : description;
}

export function ExternalLinkRenderer(props: LinkRendererProps) {
  const { href, title, description, updateLink } = props;
  const shownDescription = useAutomaticDescription(props);

  const [open, setOpen] = useState(false);
  const [editing, setEditing] = useState(false);
  const [fields, setFields] = useState({ title, href, description });
  const [fetching, setFetching] = useState(false);
  const allowed = isAllowedUri(href);

  const reset = () => setFields({ title, href, description });

  const fetchIntoField = async () => {
    const url = fields.href.trim();
    if (!url || !isAllowedUri(url)) {
      setFields((f) => ({ ...f, description: NO_DESCRIPTION }));
      return;
    }
    setFetching(true);
    try {
      const fetched = await fetchDescription({ url });
      setFields((f) => ({ ...f, description: fetched }));
    } catch {
      setFields((f) => ({ ...f, description: NO_DESCRIPTION }));
    } finally {
      setFetching(false);
    }
  };

  const save = () => {
    const url = fields.href.trim();
    if (!url || !isAllowedUri(url)) updateLink({ title: fields.title, description: fields.description });
    else updateLink({ href: url, title: fields.title, description: fields.description });
    setEditing(false);
  };

  return (
    <Popover open={open} onOpenChange={setOpen}>
      <PopoverTrigger asChild>
        <span
          role="button"
          tabIndex={0}
          className="inline-flex cursor-pointer items-center gap-0.5 underline decoration-primary"
          data-testid="link-chip"
        >
          {title}
          <ExternalLink className="h-3 w-3" />
        </span>
      </PopoverTrigger>
      <PopoverContent align="start" className="w-[28rem]" contentEditable={false}>
        {editing ? (
          <form
            className="flex flex-col gap-2"
            onSubmit={(event) => {
              event.preventDefault();
              save();
            }}
          >
            <Label htmlFor="link-title">Title</Label>
            <Input
              id="link-title"
              placeholder="Link title"
              value={fields.title}
              onChange={(e) => setFields((f) => ({ ...f, title: e.target.value }))}
            />
            <Label htmlFor="link-url">URL</Label>
            <Input
              id="link-url"
              className="font-mono"
              placeholder="https://example.com"
              value={fields.href}
              onChange={(e) => setFields((f) => ({ ...f, href: e.target.value }))}
            />
            <div className="flex items-center justify-between">
              <Label htmlFor="link-description">Description</Label>
              <Button
                type="button"
                variant="ghost"
                size="xs"
                disabled={fetching || fields.href.trim() === ""}
                onClick={() => void fetchIntoField()}
              >
                {fetching ? <Loader2 className="h-3 w-3 animate-spin" /> : null}
                {fetching ? "Fetching..." : "Fetch"}
              </Button>
            </div>
            <Textarea
              id="link-description"
              placeholder="Optional description"
              value={fields.description}
              onChange={(e) => setFields((f) => ({ ...f, description: e.target.value }))}
            />
            <div className="flex justify-end gap-2">
              <Button
                type="button"
                variant="outline"
                onClick={() => {
                  reset();
                  setEditing(false);
                }}
              >
                Cancel
              </Button>
              <Button type="submit">Save</Button>
            </div>
          </form>
        ) : (
          <div className="flex flex-col gap-2">
            <div className="flex items-start justify-between gap-2">
              <h4 className="font-medium">{title}</h4>
              <Button variant="ghost" size="icon" aria-label="Edit link" onClick={() => setEditing(true)}>
                <Pencil className="h-4 w-4" />
              </Button>
            </div>
            {shownDescription ? <p className="text-sm text-muted-foreground">{shownDescription}</p> : null}
            <p className="truncate font-mono text-xs text-muted-foreground">{href}</p>
            <Button asChild className="w-full">
              <a href={allowed ? href : undefined} target="_blank" rel="noopener noreferrer">
                Open Link
              </a>
            </Button>
          </div>
        )}
      </PopoverContent>
    </Popover>
  );
}

/** Draws a link atom: an in-application link for object URLs, else the external-link chip. */
export function LinkRenderer(props: LinkRendererProps) {
  return (
    <ItemErrorBoundary what="link" inline>
      {isQwObjectId(props.href) ? <QuendelPrettyObjectLink href={props.href} /> : <ExternalLinkRenderer {...props} />}
    </ItemErrorBoundary>
  );
}
