import { zodResolver } from "@hookform/resolvers/zod";
import { clerkIdType, type ClerkIdType } from "@quendelworth/shared-model";
import { newULID } from "@quendelworth/utils";
import { useMutation } from "@tanstack/react-query";
import { useNavigate } from "@tanstack/react-router";
import { X } from "lucide-react";
import { useMemo, useRef, useState } from "react";
import { useForm } from "react-hook-form";
import { DRAG_REGION, FullContentError, FullContentLoading, LoadingOverlay, Spinner } from "@/components/feedback";
import { Button } from "@/components/ui/button";
import { Form, FormControl, FormField, FormItem, FormLabel, FormMessage } from "@/components/ui/form";
import { Input } from "@/components/ui/input";
import { useSyncAccount } from "@/lib/workspace/account";
import { proveAccountOwner } from "@/lib/workspace/account-binding";
import { loadedIds } from "@/lib/workspace/account-workspaces";
import { loadWorkspace } from "@/lib/workspace/load-workspace";
import { logger } from "@/logging";
import { type LoadedUserRoot, useCurrentUser, useLoadedUserRoot } from "@/state";
import { useTRPCClient } from "@/trpc";
import { CREATE_TEXTS, type WorkspaceCreateSearchParams, type WorkspaceForm, WorkspaceFormSchema } from "./workspace-form";

const kindOf = (ownerId: string): ClerkIdType | null => {
  try {
    return clerkIdType(ownerId);
  } catch {
    return null;
  }
};

/** The create page's body: a name, and the owner from the address or the signed-in user. */
export function CreateWorkspace({ userRoot, search }: { userRoot: LoadedUserRoot; search: WorkspaceCreateSearchParams }) {
  const user = useCurrentUser();
  const navigate = useNavigate();
  const ownerId = search.clerkId ?? user.id;
  const kind = kindOf(ownerId);
  if (!kind) {
    return (
      <FullContentError
        title="Invalid workspace owner"
        message="This page was opened for an owner that is neither a user nor an organization. Go back and pick a workspace."
        actionText="Back to Workspace selection"
        onAction={() => void navigate({ to: "/app/mgmt/workspace-select" })}
      />
    );
  }
  return <CreateWorkspaceForm userRoot={userRoot} ownerId={ownerId} kind={kind} proposedName={search.name} />;
}

function CreateWorkspaceForm({
  userRoot,
  ownerId,
  kind,
  proposedName,
}: {
  userRoot: LoadedUserRoot;
  ownerId: string;
  kind: ClerkIdType;
  proposedName: string | undefined;
}) {
  const navigate = useNavigate();
  const trpc = useTRPCClient();
  const account = useSyncAccount();
  const accountRef = useRef(account);
  accountRef.current = account;
  // A workspace the backend made stays the one: "Try again" loads it again instead of making another,
  // and a request that failed after the backend made it is sent again with the same id.
  const createdId = useRef<string | null>(null);
  const [requestId] = useState(newULID);
  const user = useCurrentUser();
  const log = useMemo(() => logger().getChild("workspace-create").with({ name: proposedName, clerkId: ownerId }), [proposedName, ownerId]);
  const texts = CREATE_TEXTS[kind];

  const form = useForm<WorkspaceForm>({
    resolver: zodResolver(WorkspaceFormSchema),
    defaultValues: { name: proposedName ?? "New workspace" },
    mode: "onSubmit",
    reValidateMode: "onChange",
  });
  const valid = WorkspaceFormSchema.safeParse({ name: form.watch("name") }).success;

  const creation = useMutation({
    mutationFn: async ({ name }: WorkspaceForm) => {
      const signedIn = accountRef.current;
      if (!createdId.current && signedIn) await proveAccountOwner(signedIn, user.id);
      const workspaceId = createdId.current ?? (await trpc.createWorkspace.mutate({ name, clerkId: ownerId, requestId }));
      createdId.current = workspaceId;
      const wlog = log.with({ workspaceId });
      const loadAs = accountRef.current;
      if (!loadAs) throw new Error("User not found");
      wlog.info("Workspace created");
      const { result: workspace, error } = await loadWorkspace(loadAs)(workspaceId);
      if (error) {
        wlog.error("Unable to load fresh workspace after creation", { error });
        throw error;
      }
      // The name may have been edited before a retry.
      if (workspace.name !== name) workspace.$jazz.set("name", name);
      wlog.info("Workspace loaded");
      if (!loadedIds(userRoot.workspaces).includes(workspaceId)) userRoot.workspaces.$jazz.push(workspace);
      wlog.info("Workspace added to user root");
      await navigate({ to: "/app/$workspaceId", params: { workspaceId } });
      return workspaceId;
    },
    onError: (error) => log.error("Failed to create workspace", { error }),
  });
  const pending = creation.isPending;

  if (creation.isError) {
    return (
      <FullContentError
        title="Failed to create workspace"
        message="Something went wrong when creating new workspace"
        actionText="Try again"
        onAction={() => creation.reset()}
      />
    );
  }

  const submit = form.handleSubmit((values) => {
    if (creation.isPending) return;
    creation.mutate(values);
  });

  return (
    <div {...DRAG_REGION} className="relative flex h-full w-full items-center justify-center overflow-hidden bg-background">
      <div className="pointer-events-none absolute left-1/4 top-1/4 h-96 w-96 -translate-x-1/2 -translate-y-1/2 animate-pulse rounded-full bg-primary/10 blur-3xl" />
      <div className="pointer-events-none absolute bottom-1/4 right-1/4 h-96 w-96 translate-x-1/2 translate-y-1/2 animate-pulse rounded-full bg-primary/10 blur-3xl" />
      <Button
        variant="ghost"
        size="icon"
        className="absolute right-6 top-6"
        aria-label="Close"
        disabled={pending}
        onClick={() => void navigate({ to: "/app/mgmt/workspace-select" })}
      >
        <X className="h-4 w-4" />
      </Button>
      <div {...DRAG_REGION} className="relative z-10 w-full max-w-md p-6 animate-in fade-in slide-in-from-bottom-5 duration-300">
        <h1 className="text-3xl font-bold">{texts.title}</h1>
        <p className="mb-6 mt-2 text-muted-foreground">{texts.subtitle}</p>
        <LoadingOverlay isLoading={pending}>
          <Form {...form}>
            <form onSubmit={submit} className="flex flex-col gap-4" noValidate>
              <FormField
                control={form.control}
                name="name"
                render={({ field }) => (
                  <FormItem>
                    <FormLabel>Workspace Name</FormLabel>
                    <FormControl>
                      <Input placeholder="Enter workspace name" className="h-12" disabled={pending} {...field} />
                    </FormControl>
                    <FormMessage />
                  </FormItem>
                )}
              />
              <Button type="submit" size="lg" className="h-12" disabled={pending || !valid || creation.isSuccess}>
                {pending ? "Creating workspace..." : `Create ${texts.word} Workspace`}
              </Button>
            </form>
          </Form>
        </LoadingOverlay>
        {creation.isSuccess && (
          <div className="mt-4 flex items-center gap-2 text-sm text-muted-foreground animate-in fade-in duration-300">
            <Spinner className="h-4 w-4 border-2" />
            Workspace created, loading workspace...
          </div>
        )}
      </div>
    </div>
  );
}

/** The create page: the form once the account root has loaded. */
export function CreateWorkspacePage({ search }: { search: WorkspaceCreateSearchParams }) {
  const userRoot = useLoadedUserRoot();
  if (!userRoot) return <FullContentLoading>Loading user</FullContentLoading>;
  return <CreateWorkspace userRoot={userRoot} search={search} />;
}
