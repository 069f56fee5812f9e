import { Collection, QuendelWorkspace, Quest, readMember, readNamed, Tag } from "@quendelworth/jazz-schema";
import { parseQwObjectId } from "@quendelworth/shared-model";
import { Link } from "@tanstack/react-router";
import { useCoState } from "jazz-tools/react";
import type { ReactNode } from "react";
import { QwCollectionIcon, QwNoteIcon, QwTagIcon, QwTodoIcon, QwUserIcon } from "@/components/icons";
import { cn } from "@/lib/utils";
import { logger } from "@/logging";
import { useCurrentWorkspaceId, useNotePreview } from "@/state";

type LinkBase = { children?: ReactNode; className?: string };

const linkClass = (className?: string) => cn("flex items-center text-purple-600 underline", className);
const iconClass = "mr-1 h-3 w-3";

type SearchChange = Partial<Record<"tagId" | "collectionId" | "questId" | "memberId", string>>;

/** A link to the current route with one detail parameter set and the others kept. */
function DetailLink({ change, icon, children, className }: LinkBase & { change: SearchChange; icon: ReactNode }) {
  return (
    <Link
      to="."
      search={((prev: Record<string, unknown>) => ({ ...prev, ...change })) as never}
      className={linkClass(className)}
    >
      {icon}
      {children}
    </Link>
  );
}

export function NoteLink({ workspaceId, noteId, children, className }: LinkBase & { workspaceId: string; noteId: string }) {
  return (
    <Link
      to="/app/$workspaceId/$entryId"
      params={{ workspaceId, entryId: noteId }}
      search={((prev: Record<string, unknown>) => ({ ...prev, focus: "note" })) as never}
      className={linkClass(className)}
    >
      <QwNoteIcon className={iconClass} />
      {children}
    </Link>
  );
}

export function UserLink({ userId, children, className }: LinkBase & { userId: string }) {
  return (
    <DetailLink change={{ memberId: userId }} icon={<QwUserIcon className={iconClass} />} className={className}>
      {children}
    </DetailLink>
  );
}

export function TagLink({ tagId, children, className }: LinkBase & { tagId: string }) {
  return (
    <DetailLink change={{ tagId }} icon={<QwTagIcon className={iconClass} />} className={className}>
      {children}
    </DetailLink>
  );
}

export function CollectionLink({ collectionId, children, className }: LinkBase & { collectionId: string }) {
  return (
    <DetailLink change={{ collectionId }} icon={<QwCollectionIcon className={iconClass} />} className={className}>
      {children}
    </DetailLink>
  );
}

export function TodoItemLink({ questId, children, className }: LinkBase & { questId: string }) {
  return (
    <DetailLink change={{ questId }} icon={<QwTodoIcon className={iconClass} />} className={className}>
      {children}
    </DetailLink>
  );
}

/** An in-application link for a canonical object URL, with the caller's content. */
export function QuendelObjectLink({ href, children, className }: LinkBase & { href: string }) {
  const parts = parseQwObjectId(href);
  if (!parts) {
    logger().debug("QuendelNoteLink: Invalid quendel object link passed in", { href });
    return <>{children}</>;
  }
  const { workspaceId, kind, objectId } = parts;
  switch (kind) {
    case "notes":
      return (
        <NoteLink workspaceId={workspaceId} noteId={objectId} className={className}>
          {children}
        </NoteLink>
      );
    case "users":
      return (
        <UserLink userId={objectId} className={className}>
          {children}
        </UserLink>
      );
    case "tags":
      return (
        <TagLink tagId={objectId} className={className}>
          {children}
        </TagLink>
      );
    case "collections":
      return (
        <CollectionLink collectionId={objectId} className={className}>
          {children}
        </CollectionLink>
      );
    case "todoitems":
      return (
        <TodoItemLink questId={objectId} className={className}>
          {children}
        </TodoItemLink>
      );
  }
}

export function PrettyNoteLink({ workspaceId, noteId, className }: { workspaceId: string; noteId: string; className?: string }) {
  const [title] = useNotePreview(noteId);
  if (!title) return null;
  return (
    <NoteLink workspaceId={workspaceId} noteId={noteId} className={className}>
      {title}
    </NoteLink>
  );
}

export function PrettyUserLink({ userId, className }: { userId: string; className?: string }) {
  const workspaceId = useCurrentWorkspaceId();
  const members = useCoState(QuendelWorkspace, workspaceId, {
    resolve: { members: { $each: { $onError: "catch" } } },
    select: (workspace) => (workspace.$isLoaded ? workspace.members : null),
  });
  if (!members) return null;
  const member = members[userId];
  const name = member?.$isLoaded ? readMember(member).name : "";
  return (
    <UserLink userId={userId} className={className}>
      {name || "<unnamed>"}
    </UserLink>
  );
}

const useLiveName = (schema: typeof Tag | typeof Collection | typeof Quest, id: string): string | null =>
  useCoState(schema as typeof Tag, id, {
    select: (record) => {
      const fields = record.$isLoaded ? readNamed(record) : null;
      return fields && !fields.deleted ? fields.name : null;
    },
  });

export function PrettyTagLink({ tagId, className }: { tagId: string; className?: string }) {
  const name = useLiveName(Tag, tagId);
  if (name === null) return null;
  return (
    <TagLink tagId={tagId} className={className}>
      {name}
    </TagLink>
  );
}

export function PrettyCollectionLink({ collectionId, className }: { collectionId: string; className?: string }) {
  const name = useLiveName(Collection, collectionId);
  if (name === null) return null;
  return (
    <CollectionLink collectionId={collectionId} className={className}>
      {name}
    </CollectionLink>
  );
}

export function PrettyTodoItemLink({ questId, className }: { questId: string; className?: string }) {
  const name = useLiveName(Quest, questId);
  if (name === null) return null;
  return (
    <TodoItemLink questId={questId} className={className}>
      {name}
    </TodoItemLink>
  );
}

/** An in-application link for a canonical object URL, named by the object's current name. */
export function QuendelPrettyObjectLink({ href, className }: { href: string; className?: string }) {
  const parts = parseQwObjectId(href);
  if (!parts) {
    logger().error("QuendelPrettyObjectLink: Invalid quendel object link passed in", { href });
    return null;
  }
  const { workspaceId, kind, objectId } = parts;
  switch (kind) {
    case "notes":
      return <PrettyNoteLink workspaceId={workspaceId} noteId={objectId} className={className} />;
    case "users":
      return <PrettyUserLink userId={objectId} className={className} />;
    case "tags":
      return <PrettyTagLink tagId={objectId} className={className} />;
    case "collections":
      return <PrettyCollectionLink collectionId={objectId} className={className} />;
    case "todoitems":
      return <PrettyTodoItemLink questId={objectId} className={className} />;
  }
}
