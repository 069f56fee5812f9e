/** Set by the sync binding on transactions that bring a remote change into an editor. */
export const REMOTE_CHANGE_META = "fromCoRichText";
