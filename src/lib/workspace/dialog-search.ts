import { useNavigate, useSearch } from "@tanstack/react-router";
import { closeDialogSearch, type DialogKey, searchWriters, type WorkspaceSearchParams } from "./search-params";

type Writer = (prev: WorkspaceSearchParams) => WorkspaceSearchParams;

/** The workspace route's search parameters and a navigation that applies a writer to them on the current location. */
export function useWorkspaceSearchChange() {
  const search = useSearch({ from: "/app/$workspaceId" });
  const navigate = useNavigate();
  const change = (writer: Writer) => void navigate({ to: ".", search: (prev: WorkspaceSearchParams) => writer(prev) });
  return { search, change };
}

/** A detail dialog's id from the URL and its closing, which removes only that parameter. */
export function useDialogParam(key: DialogKey) {
  const { search, change } = useWorkspaceSearchChange();
  return { id: search[key], close: () => change(closeDialogSearch(key)) };
}

/** Whether the quick-open dialog is open, and its closing. */
export function useQuickOpenParam() {
  const { search, change } = useWorkspaceSearchChange();
  return { open: search.searchModal === "open", close: () => change(searchWriters.closeSearch) };
}
