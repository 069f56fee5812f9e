import { useNavigate } from "@tanstack/react-router";
import { typeIntoNextNote } from "@/components/app-ws-layout/focus-when-ready";
import { logger } from "@/logging";
import { useCurrentWorkspaceId, useWorkspaceActions } from "@/state";
import { changeSearch, searchWriters, type WorkspaceSearchParams } from "@/lib/workspace/search-params";

export type CoreAppNavActions = Record<
  | "focusChat"
  | "focusNote"
  | "hideSideBar"
  | "mountSideBar"
  | "toggleMode"
  | "sideBar"
  | "toggleFocus"
  | "newNote"
  | "selectNote"
  | "commandPalette"
  | "search",
  () => void
>;

type Writer = (prev: WorkspaceSearchParams) => WorkspaceSearchParams;

/**
 * The navigation actions shared by the shortcuts and the buttons of the workspace screen. Each changes
 * only the search parameters of the current location (newNote also goes to the new note); the
 * navigation is started, not awaited.
 */
export function useCoreAppNavActions(): CoreAppNavActions {
  const navigate = useNavigate();
  const workspaceId = useCurrentWorkspaceId();
  const actions = useWorkspaceActions();
  const go = (writer: Writer) => () => {
    void navigate({ to: ".", search: (prev: WorkspaceSearchParams) => writer(prev) });
  };
  const nothing = () => {};
  return {
    focusChat: go(searchWriters.focusChat),
    focusNote: go(searchWriters.focusNote),
    hideSideBar: go(searchWriters.hideSideBar),
    mountSideBar: go(searchWriters.mountSideBar),
    toggleMode: go(searchWriters.toggleMode),
    sideBar: go(searchWriters.sideBar),
    toggleFocus: go(searchWriters.toggleFocus),
    selectNote: go(searchWriters.selectNote),
    newNote: () => {
      if (!actions) {
        logger().error("Tried to call newNote outside of workspace");
        return;
      }
      const entryId = actions.newNote({}).$jazz.id;
      typeIntoNextNote();
      void navigate({
        to: "/app/$workspaceId/$entryId",
        params: { workspaceId, entryId },
        search: (prev: WorkspaceSearchParams) => changeSearch(prev, { focus: "note" }),
      });
    },
    commandPalette: nothing,
    search: nothing,
  };
}
