import { QuendelWorkspace, readMember } from "@quendelworth/jazz-schema";
import type { Editor } from "@tiptap/react";
import { useCoState } from "jazz-tools/react";
import { Check } from "lucide-react";
import { useRef, useState, type ReactNode } from "react";
import { RichTextEditor } from "@/components/app-rich-text-editor";
import { searchKeywords } from "@/components/objects/object-selector";
import { Command, CommandEmpty, CommandGroup, CommandInput, CommandItem, CommandList, CommandSeparator } from "@/components/ui/command";
import { Dialog, DialogContent, DialogDescription, DialogTitle } from "@/components/ui/dialog";
import { Popover, PopoverContent, PopoverTrigger } from "@/components/ui/popover";
import { useFocusReturn } from "@/components/ui/use-focus-return";
import { useDialogParam } from "@/lib/workspace/dialog-search";
import { useCurrentUser, useCurrentWorkspaceId, useWorkspaceActions } from "@/state";

/** One member's dialog; open exactly while `memberId` is set. */
export function WorkspaceMemberDialog() {
  const { id, close } = useDialogParam("memberId");
  const workspaceId = useCurrentWorkspaceId();
  const focusReturn = useFocusReturn(Boolean(id));
  return (
    <Dialog open={Boolean(id)} onOpenChange={(open) => !open && close()}>
      <DialogContent className="h-[90vh] max-h-[42rem] w-[90vw] max-w-[42rem]" onCloseAutoFocus={focusReturn.onCloseAutoFocus}>
        <DialogTitle>Workspace member</DialogTitle>
        <DialogDescription className="sr-only">Member details</DialogDescription>
        <div className="h-[72vh] max-h-[40rem]">
          {id ? <WorkspaceMemberDetails workspaceId={workspaceId} userClerkId={id} /> : "loading..."}
        </div>
      </DialogContent>
    </Dialog>
  );
}

/** A member's name and profile: editable by the member, read-only for everyone else. */
export function WorkspaceMemberDetails({ workspaceId, userClerkId }: { workspaceId: string; userClerkId: string }) {
  const user = useCurrentUser();
  const actions = useWorkspaceActions();
  const workspace = useCoState(QuendelWorkspace, workspaceId, {
    resolve: { members: { $each: { profile: true, $onError: "catch" } } },
  });
  const editorRef = useRef<Editor | null>(null);
  if (!workspace.$isLoaded || !actions) return <div>Loading...</div>;
  const member = workspace.members[userClerkId];
  if (!member?.$isLoaded) return <div>User not found</div>;
  const own = user.id === userClerkId;
  const { name } = readMember(member);
  return (
    <div className="flex h-[72vh] max-h-[40rem] flex-col gap-3 overflow-y-auto p-3">
      <section className="flex flex-col gap-1">
        <h3 className="text-sm text-muted-foreground">Name</h3>
        {own ? (
          <input
            aria-label="Name"
            value={name}
            onChange={(event) => member.$jazz.set("name", event.target.value)}
            className="rounded border border-transparent bg-transparent px-1 font-semibold text-inherit outline-none hover:border-input focus:border-input"
          />
        ) : (
          <p className="font-semibold">{name}</p>
        )}
      </section>
      <section className="flex flex-col gap-1">
        <h3 className="text-sm text-muted-foreground">Description</h3>
        <div role="textbox" tabIndex={-1} className="min-h-[100px] rounded-md border p-3" onClick={() => editorRef.current?.commands.focus()}>
          {/* uploads become workspace attachments shown in the profile and linked to no note */}
          <RichTextEditor
            key={member.profile.$jazz.id}
            value={member.profile}
            uploadFile={actions.uploadFile({ cb: () => {} })}
            placeholder="Add profile description..."
            autofocus="end"
            editorRef={editorRef}
            className="min-h-[80px]"
            readonly={!own}
          />
        </div>
      </section>
    </div>
  );
}

type MemberRow = { clerkId: string; name: string };
const sameRows = (a: MemberRow[] | null, b: MemberRow[] | null) =>
  a === b || (!!a && !!b && a.length === b.length && a.every((row, i) => row.clerkId === b[i]!.clerkId && row.name === b[i]!.name));

/** The workspace's members that are not deleted, in the record's order; null while they load. */
export function useListedMembers(): MemberRow[] | null {
  const workspaceId = useCurrentWorkspaceId();
  return useCoState(QuendelWorkspace, workspaceId, {
    resolve: { members: { $each: { $onError: "catch" } } },
    select: (workspace) => {
      if (!workspace.$isLoaded) return null;
      return Object.values(workspace.members).flatMap((record) => {
        const member = record?.$isLoaded ? readMember(record) : null;
        // a member without its sign-in id cannot be picked by it
        return member && !member.deleted && member.clerkId ? [{ clerkId: member.clerkId, name: member.name }] : [];
      });
    },
    equalityFn: sameRows,
  });
}

/** The member picker; renders nothing (not even its trigger) while loading or in a single-member workspace. */
export function WorkspaceMemberSelector({
  onSelect,
  selectedClerkUserIds,
  children,
}: {
  onSelect: (clerkUserId: string) => void;
  selectedClerkUserIds: readonly string[];
  children: ReactNode;
}) {
  const user = useCurrentUser();
  const members = useListedMembers();
  const [open, setOpen] = useState(false);
  if (!members || members.length === 1) return null;
  const chosen = new Set(selectedClerkUserIds);
  const itemClass = "ml-2 origin-left transition-transform duration-300 ease-in-out data-[selected=true]:scale-110 data-[selected=true]:bg-transparent";
  return (
    <Popover open={open} onOpenChange={setOpen}>
      <PopoverTrigger asChild>{children}</PopoverTrigger>
      <PopoverContent className="mx-2 w-72 p-0" align="start">
        <Command filter={searchKeywords}>
          <CommandInput placeholder="Search members..." />
          <CommandList>
            <CommandEmpty className="p-2 text-sm">No member found</CommandEmpty>
            <CommandGroup>
              <CommandItem value="Select All" className={itemClass} onSelect={() => members.forEach((member) => onSelect(member.clerkId))}>
                Select All
              </CommandItem>
            </CommandGroup>
            <CommandSeparator />
            <CommandGroup>
              {members.map((member) => (
                <CommandItem
                  key={member.clerkId}
                  value={member.clerkId}
                  keywords={[member.name]}
                  className={itemClass}
                  onSelect={() => onSelect(member.clerkId)}
                >
                  <span>
                    {member.name}
                    {member.clerkId === user.id ? " (me)" : ""}
                  </span>
                  {chosen.has(member.clerkId) && <Check aria-label="Selected" className="ml-auto h-4 w-4" />}
                </CommandItem>
              ))}
            </CommandGroup>
          </CommandList>
        </Command>
      </PopoverContent>
    </Popover>
  );
}
